#!/usr/bin/env bash
# Makes the Windows download, dist/korvane-pc-<version>-windows-x64.zip: one
# folder of that name holding korvane_pc.exe, its watchdog
# (korvane_watchdog.exe) and what they need beside them to
# run on 64-bit Windows with nothing installed: the Qt DLLs it loads
# (Core, Gui, Widgets), Qt's Windows platform plugin and native style, the
# MinGW runtime DLLs, a README.txt, and the licence texts of Qt, curl,
# SQLite (linked in, for the list kept in korvane_pc.db) and the MinGW runtime. Nothing else: no test library, no other plugin.
#
# Cross-builds korvane_pc.exe in Release first (build/windows, or
# $KORVANE_WINDOWS_BUILD_DIR, as the Windows test stage does) against the
# toolchain archive ($KORVANE_WINDOWS_LIBS, else ../shared/toolchains/).
# The version is the one CMake's project() declares.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
windows_who=package-windows
source "$KORVANE_ROOT/scripts/lib/windows.sh"
cd "$KORVANE_ROOT"

build_dir="${KORVANE_WINDOWS_BUILD_DIR:-$KORVANE_ROOT/build/windows}"
libs_dir="$build_dir-libs"
for tool in zip x86_64-w64-mingw32-objdump x86_64-w64-mingw32-strip; do
  command -v "$tool" >/dev/null || windows_fail "no $tool (packages zip, binutils-mingw-w64-x86-64)"
done

windows_unpack_libs "$(windows_find_archive)" "$libs_dir"
[ -f "$build_dir/CMakeCache.txt" ] || windows_configure "$build_dir" "$libs_dir"
cmake --build "$build_dir" --target korvane_pc --parallel "$(nproc)" || windows_fail "the build of korvane_pc.exe"

version="$(windows_project_version "$build_dir")"
[ -n "$version" ] || windows_fail "no project version in $build_dir/CMakeCache.txt"
name="korvane-pc-$version-windows-x64"
staging="$build_dir/package"
folder="$staging/$name"
rm -rf "$staging"
mkdir -p "$folder/platforms" "$folder/styles" "$folder/licenses/qt" "$folder/licenses/curl" \
  "$folder/licenses/sqlite" "$folder/licenses/mingw-w64"

# Debug information is left out of every file (the DLLs of the archive carry
# the runtime's); nothing else changes.
ship() {
  local from="$1" to="$2" how="--strip-unneeded"
  [ "${to##*.}" = exe ] && how="--strip-all"
  x86_64-w64-mingw32-strip "$how" -o "$to" "$from" || windows_fail "cannot copy $from"
}
imports() {
  x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p'
}

ship "$build_dir/app/korvane_pc.exe" "$folder/korvane_pc.exe"
# Started by korvane_pc.exe beside it while the relay holds the system proxy.
ship "$build_dir/relay/korvane_watchdog.exe" "$folder/korvane_watchdog.exe"
# Every GUI program of Qt on Windows loads the windows platform plugin; the
# windowsvista style gives it the native look.
ship "$libs_dir/plugins/platforms/qwindows.dll" "$folder/platforms/qwindows.dll"
ship "$libs_dir/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/qwindowsvistastyle.dll"

# The DLLs these load, and the DLLs those load, that come from the archive;
# every other one is part of Windows.
pending=("$folder/korvane_pc.exe" "$folder/korvane_watchdog.exe" "$folder/platforms/qwindows.dll" "$folder/styles/qwindowsvistastyle.dll")
while [ ${#pending[@]} -gt 0 ]; do
  file="${pending[0]}"
  pending=("${pending[@]:1}")
  while read -r dll; do
    dll="${dll%$'\r'}"
    [ -e "$folder/$dll" ] && continue
    for source in "$libs_dir/bin/$dll" "$libs_dir/runtime/$dll"; do
      if [ -f "$source" ]; then
        ship "$source" "$folder/$dll"
        pending+=("$folder/$dll")
        break
      fi
    done
  done < <(imports "$file")
done
for needed in Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  [ -f "$folder/$needed" ] || windows_fail "korvane_pc.exe was expected to need $needed"
done

# Text files for Windows: CR LF line ends, and UTF-8 marked as such so that
# every editor shows the Vietnamese button names.
windows_text() {
  printf '\xef\xbb\xbf'
  sed 's/$/\r/'
}

windows_text >"$folder/README.txt" <<TEXT
Korvane PC Client $version for Windows (64-bit)

Unpack this folder into a folder you can write to, for example your
Documents or your Desktop, and start korvane_pc.exe from there. Not from
inside the zip file, and not under C:\\Program Files: the program keeps its
settings (korvane_config.json, and the window's own in korvane_pc.ini) and
its logs (korvane_pc.log and korvane_client.log) in its own folder, beside
korvane_pc.exe. Starting it again from the same folder brings the window
that is already open to the front.

Keep the files of this folder together: korvane_pc.exe needs the DLLs and
the platforms and styles folders beside it. Nothing is installed; to remove
the program, delete the folder.

First start: fill the Token tab (API Base, Authorization Token, and, if you
need them, order_id and Cookie), press "Lưu cấu hình" to keep them for the
next start, and press "Tải danh sách (Token)" to list your proxies.

A double-click on [Use] in a row sets the Windows system proxy (Internet
Settings of your user) to that proxy; "Disable Proxy" switches it off.
Beside "Disable Proxy" the window shows what the system proxy is now.

The relay: Windows itself can only point programs at a plain HTTP proxy
without a login. For a proxy with a user name and password, a socks5
proxy, or an https proxy that needs TLS, Use starts a small proxy of the
program's own on this PC (127.0.0.1, a port kept in korvane_pc.ini) and
points the system proxy at it ("http=127.0.0.1:PORT;https=127.0.0.1:PORT");
the relay logs in to your proxy for every program. The status line then
reads "Dùng proxy IP:PORT (qua relay 127.0.0.1:PORT)", and the window and
the tray show the relay's port, the proxy it carries, its connections and
bytes. Addresses of your own network (127.x, 10.x, 172.16-31.x, 192.168.x,
names without a dot) and the list "Không qua proxy" in Settings > Relay go
direct. Settings > Relay also chooses when Use goes through the relay:
"Tự động" (only where Windows cannot carry the proxy), "Luôn qua relay" or
"Không dùng relay", and its port.

While the relay carries the system proxy, Disable Proxy, Use of a plain
proxy, closing the program and signing out of Windows switch the system
proxy off again and put back the ProxyServer text you had before.
korvane_watchdog.exe, started beside the program, does the same if the
program is ended any other way (a crash, Task Manager), and the next start
repairs anything left. Closed to the tray, the program and its relay keep
running. The "?" menu at the
top right chooses the light or dark look (by default as Windows is set),
and the tray icon's menu can keep the program in the tray when its window
is minimised or closed.

The licences of Qt (LGPL-3.0), curl, SQLite (public domain) and the MinGW
runtime that come with the program are in the licenses folder; licenses\\qt\\SOURCE.txt says where Qt's
source code comes from.
TEXT

cp "$libs_dir/licenses/qt/LGPL-3.0-only.txt" "$libs_dir/licenses/qt/GPL-3.0-only.txt" "$folder/licenses/qt/"
windows_text >"$folder/licenses/qt/SOURCE.txt" <<TEXT
Qt $(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$libs_dir/lib/cmake/Qt6/Qt6ConfigVersionImpl.cmake")
(the qtbase module: Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll,
platforms\\qwindows.dll, styles\\qwindowsvistastyle.dll) is used under the
GNU Lesser General Public License version 3 (LGPL-3.0-only.txt beside this
file, which adds its permissions to the GNU GPL version 3 in
GPL-3.0-only.txt). You may replace these DLLs with your own build of Qt.

Its source code is Debian 12 (bookworm)'s qt6-base source package, as
"apt-get source qt6-base" fetches it on Debian 12 and as
https://sources.debian.org/src/qt6-base/ shows it. The Korvane project's
scripts/build-windows-libs.sh built these DLLs from it with Debian's
mingw-w64 compilers; that script, part of the program's own source code,
holds every step of the build and every change it makes to Qt's source.
TEXT
cp "$libs_dir/licenses/curl/COPYING" "$folder/licenses/curl/COPYING"
[ -f "$libs_dir/licenses/sqlite/copyright" ] ||
  windows_fail "no $libs_dir/licenses/sqlite/copyright (scripts/build-windows-sqlite.sh)"
cp "$libs_dir/licenses/sqlite/copyright" "$folder/licenses/sqlite/copyright.txt"
# The runtime DLLs come from Debian's MinGW packages: GCC's runtime library
# exception, and winpthreads' own licence.
for doc in gcc-mingw-w64-base mingw-w64-x86-64-dev; do
  [ -f "/usr/share/doc/$doc/copyright" ] ||
    windows_fail "no /usr/share/doc/$doc/copyright (package g++-mingw-w64-x86-64-posix)"
  cp "/usr/share/doc/$doc/copyright" "$folder/licenses/mingw-w64/$doc.txt"
done

mkdir -p "$KORVANE_ROOT/dist"
zip_file="$KORVANE_ROOT/dist/$name.zip"
rm -f "$zip_file"
(cd "$staging" && zip -q -r -9 -X "$zip_file" "$name") || windows_fail "cannot write $zip_file"
echo "Wrote dist/$name.zip ($(stat -c %s "$zip_file") bytes):"
unzip -l "$zip_file" | sed '1,3d;$d' | sed '$d' | awk '$4 !~ /\/$/ {printf "  %10d  %s\n", $1, $4}' | sort -k2
