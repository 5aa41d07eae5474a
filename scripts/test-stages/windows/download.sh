#!/usr/bin/env bash
# The download (scripts/package-windows.sh) holds exactly the programs and
# libraries korvane_pc.exe and its watchdog need (no test library, no platform plugin the
# program does not use), its README and the licence texts.
source "$(dirname "${BASH_SOURCE[0]}")/../../lib/windows_job.sh"

bash "$KORVANE_ROOT/scripts/package-windows.sh" || windows_fail "packaging"
version="$(windows_project_version "$build_dir")"
zip_file="$KORVANE_ROOT/dist/korvane-pc-$version-windows-x64.zip"
contents="$(unzip -Z1 "$zip_file")" || windows_fail "cannot list $zip_file"
shipped="$(grep -iE '\.(exe|dll)$' <<<"$contents" | sed 's|^[^/]*/||' | LC_ALL=C sort)"
wanted="$(printf '%s\n' korvane_pc.exe korvane_watchdog.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libgcc_s_seh-1.dll libstdc++-6.dll \
  libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll | LC_ALL=C sort)"
[ "$shipped" = "$wanted" ] || windows_fail "the download's programs and libraries differ from what korvane_pc.exe needs:
$(diff <(echo "$wanted") <(echo "$shipped") || true)"
for text in README.txt licenses/qt/LGPL-3.0-only.txt licenses/qt/SOURCE.txt licenses/curl/COPYING \
  licenses/sqlite/copyright.txt; do
  grep -qxF "korvane-pc-$version-windows-x64/$text" <<<"$contents" || windows_fail "the download holds no $text"
done
echo "Download: $(basename "$zip_file") holds korvane_pc.exe, korvane_watchdog.exe, their DLLs and plugins, the README and the licences"
