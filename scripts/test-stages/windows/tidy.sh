#!/usr/bin/env bash
# clang-tidy on the files that only the Windows tree compiles (the host
# stage checks the rest), with clang told the target and where MinGW's C++
# headers are.
source "$(dirname "${BASH_SOURCE[0]}")/../../lib/windows_job.sh"

[ -f "$host_dir/compile_commands.json" ] || windows_fail "no $host_dir/compile_commands.json"
mingw_gcc="$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")"
mapfile -t windows_only < <(compiled_sources "$build_dir" "$host_dir")
run_tidy 20-windows "$build_dir" -extra-arg=--target=x86_64-w64-mingw32 \
  -extra-arg=-isystem"$mingw_gcc/include/c++" -extra-arg=-isystem"$mingw_gcc/include/c++/x86_64-w64-mingw32" \
  "${windows_only[@]}"
