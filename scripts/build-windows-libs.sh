#!/usr/bin/env bash
# Makes the Windows toolchain archive that scripts/test-stages/20-windows.sh
# builds against (qt6-mingw-x86_64.tar.xz), from Debian bookworm's own source
# packages, with the mingw-w64 posix compilers:
#   - Qt 6.4.2 base as DLLs: Core, Gui, Widgets, Test; the windows,
#     offscreen, minimal and direct2d platform plugins; the windowsvista style;
#   - libcurl 7.88.1 with Debian's patches, static, Schannel TLS, HTTP(S) only;
#   - runtime/: the three MinGW runtime DLLs every program built so needs;
#   - licenses/: the licence texts of Qt and curl.
# The host's qt6-base-dev-tools (the same 6.4.2) supply moc, rcc and uic.
# Takes about an hour on 2 cores; needs root (it adds deb-src entries and
# installs the build packages).
#
# Usage: scripts/build-windows-libs.sh [PREFIX] [WORKDIR] [ARCHIVE]
#   PREFIX   install folder (default /opt/qt6-mingw)
#   WORKDIR  scratch folder for sources and build trees (default /tmp/windows-toolchain)
#   ARCHIVE  when given, the archive to write from PREFIX, for example
#            ../shared/toolchains/qt6-mingw-x86_64.tar.xz (with its .sha256 beside it)
# The test stage finds the archive through KORVANE_WINDOWS_LIBS or at
# ../shared/toolchains/qt6-mingw-x86_64.tar.xz beside the checkout.
set -euo pipefail
prefix="${1:-/opt/qt6-mingw}"
work="${2:-/tmp/windows-toolchain}"
archive="${3:-}"
mkdir -p "$work" "$prefix"
cd "$work"

export DEBIAN_FRONTEND=noninteractive
if [ ! -f /etc/apt/sources.list.d/korvane-src.sources ]; then
  cat >/etc/apt/sources.list.d/korvane-src.sources <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt-get update -qq
fi
apt-get install -y -qq --no-install-recommends dpkg-dev cmake ninja-build \
  g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools >/dev/null

cat >"$work/mingw.cmake" <<'TC'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC

# libcurl
[ -d curl ] || { mkdir curl && (cd curl && apt-get source -qq curl >/dev/null); }
curl_src="$(find "$work/curl" -maxdepth 1 -type d -name 'curl-*' | head -1)"
cmake -S "$curl_src" -B "$work/curl-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=OFF -DHTTP_ONLY=ON \
  -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DENABLE_UNICODE=ON \
  -DCURL_DISABLE_LDAP=ON >/dev/null
cmake --build "$work/curl-build" --target install

# Qt base
[ -d qt ] || { mkdir qt && (cd qt && apt-get source -qq --download-only qt6-base >/dev/null && tar -xJf qt6-base_*.orig.tar.xz); }
qt_src="$(find "$work/qt" -maxdepth 1 -type d -name 'qtbase-everywhere-src-*' | head -1)"

# Debian's repacked source drops the Wintab headers that the Windows platform
# plugin's tablet support includes: take Wine's wintab.h (LGPL-2.1+) and add
# the two pieces it lacks, the API macro and the PACKET record of pktdef.h.
wintab="$qt_src/src/3rdparty/wintab"
if [ ! -f "$wintab/pktdef.h" ]; then
  mkdir -p "$wintab" "$work/wine-dev"
  (cd "$work/wine-dev" && apt-get download -qq libwine-dev && dpkg-deb -x libwine-dev_*.deb x)
  cp "$work/wine-dev/x/usr/include/wine/wine/windows/wintab.h" "$wintab/wine_wintab.h"
  cat >"$wintab/wintab.h" <<'HDR'
/* Wintab declarations for Qt's tablet support: Wine's header plus the
   Wacom header's API macro and Wine's A/W name helpers. */
#ifndef TOOLCHAIN_WINTAB_H
#define TOOLCHAIN_WINTAB_H
#include <windows.h>
#ifndef WINELIB_NAME_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(name) name##W
#else
#define WINELIB_NAME_AW(name) name##A
#endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif
#include "wine_wintab.h"
#ifndef API
#define API WINAPI
#endif
#endif
HDR
  {
    echo '/* The Wintab PACKET record for the fields PACKETDATA selects, in PK_ bit order. */'
    echo 'typedef struct tagPACKET {'
    for f in "CONTEXT HCTX pkContext" "STATUS UINT pkStatus" "TIME DWORD pkTime" "CHANGED WTPKT pkChanged" \
             "SERIAL_NUMBER UINT pkSerialNumber" "CURSOR UINT pkCursor" "BUTTONS DWORD pkButtons" \
             "X LONG pkX" "Y LONG pkY" "Z LONG pkZ" "NORMAL_PRESSURE UINT pkNormalPressure" \
             "TANGENT_PRESSURE UINT pkTangentPressure" "ORIENTATION ORIENTATION pkOrientation" \
             "ROTATION ROTATION pkRotation"; do
      set -- $f
      printf '#if PACKETDATA & PK_%s\n    %s %s;\n#endif\n' "$1" "$2" "$3"
    done
    echo '} PACKET, *PPACKET, *LPPACKET;'
  } >"$wintab/pktdef.h"
fi

# Qt 6.4.2 without OpenGL still compiles one dynamic-GL check in the Windows
# plugin (fixed in later Qt releases): guard it by the OpenGL feature too.
sed -i '/^static inline bool isSoftwareGl()$/,/^}$/ s/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
  "$qt_src/src/plugins/platforms/windows/qwindowswindow.cpp"
cmake -S "$qt_src" -B "$work/qt-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/mingw.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF \
  -DFEATURE_optimize_size=ON -DFEATURE_icu=OFF -DFEATURE_vulkan=OFF >/dev/null
cmake --build "$work/qt-build" --parallel "$(nproc)"
cmake --install "$work/qt-build"

# The mingw runtime DLLs that every program built with this toolchain needs beside it.
mkdir -p "$prefix/runtime"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  found="$(find /usr/lib/gcc/x86_64-w64-mingw32 /usr/x86_64-w64-mingw32/lib -name "$dll" -path '*posix*' 2>/dev/null | head -1)"
  [ -n "$found" ] || found="$(find /usr/lib/gcc/x86_64-w64-mingw32 /usr/x86_64-w64-mingw32/lib -name "$dll" | head -1)"
  cp "$found" "$prefix/runtime/"
done
# Licence texts that travel with the DLLs.
mkdir -p "$prefix/licenses/qt" "$prefix/licenses/curl"
cp "$qt_src"/LICENSES/* "$prefix/licenses/qt/"
cp "$curl_src/COPYING" "$prefix/licenses/curl/COPYING"
echo "Windows toolchain installed in $prefix"

if [ -n "$archive" ]; then
  mkdir -p "$(dirname "$archive")"
  tar -C "$prefix" -cJf "$archive" .
  (cd "$(dirname "$archive")" && sha256sum "$(basename "$archive")" >"$(basename "$archive").sha256")
  echo "Archive: $archive"
fi
