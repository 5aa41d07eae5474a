#!/usr/bin/env bash
# The Windows stage's builds: the Linux programs the Windows ones talk to
# (from the host tree), then every layer cross-built in Release, and
# korvane_pc.exe checked to be a GUI program whose DLLs the archive holds.
source "$(dirname "${BASH_SOURCE[0]}")/../../lib/windows_job.sh"

archive="$(windows_find_archive)"
echo "Windows libraries: $archive"
windows_unpack_libs "$archive" "$libs_dir"

command -v x86_64-w64-mingw32-g++-posix >/dev/null || windows_fail "no MinGW compiler (package g++-mingw-w64-x86-64-posix)"
for tool in Xvfb:xvfb xdotool:xdotool zip:zip unzip:unzip; do
  command -v "${tool%%:*}" >/dev/null || windows_fail "no ${tool%%:*} (package ${tool##*:})"
done

# The local test service's host, the test proxies' host and the demo
# service, from the host tree configured as the host stage configures it,
# so nothing is built twice.
mkdir -p "$(dirname "$build_dir")" "$(dirname "$host_dir")"
configure_tree "$host_dir" "${KORVANE_HOST_TREE_OPTIONS[@]}" || windows_fail "host configure"
cmake --build "$host_dir" --target korvane_local_service_host korvane_demo_service korvane_test_proxies_host \
  --parallel "$(nproc)" || windows_fail "host service build"

# The whole program and the test programs the stage runs (the Windows build
# adds no other targets).
build_started=$SECONDS
windows_configure "$build_dir" "$libs_dir"
cmake --build "$build_dir" --parallel "$(nproc)" || windows_fail "the Windows build"
echo "Windows build: $((SECONDS - build_started)) s"

# A GUI program (no console window), and every DLL it loads is either in
# the archive or part of Windows.
program="$build_dir/app/korvane_pc.exe"
[ -f "$program" ] || windows_fail "no $program"
headers="$(x86_64-w64-mingw32-objdump -p "$program")"
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || windows_fail "korvane_pc.exe is not a Windows GUI program"
while read -r dll; do
  case "$dll" in
    Qt6*.dll) [ -f "$libs_dir/bin/$dll" ] || windows_fail "korvane_pc.exe needs $dll, which the archive lacks" ;;
    lib*.dll) [ -f "$libs_dir/runtime/$dll" ] || windows_fail "korvane_pc.exe needs $dll, which the archive lacks" ;;
  esac
done < <(sed -n 's/^\tDLL Name: //p' <<<"$headers")
echo "korvane_pc.exe: Windows GUI program, $(stat -c %s "$program") bytes, loads: $(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr '\n' ' ')"
