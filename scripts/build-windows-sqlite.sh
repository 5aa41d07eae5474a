#!/usr/bin/env bash
# SQLite for the Windows build: the amalgamation made from Debian's own
# sqlite3 source package (with Debian's patches) and compiled with the
# MinGW compiler into a static library, installed into the Windows libs
# folder of a build tree as include/sqlite3.h and lib/libsqlite3.a, where
# CMake's FindSQLite3 finds it through CMAKE_PREFIX_PATH. Cached there: a
# second run with the library in place does nothing.
#
# Usage: scripts/build-windows-sqlite.sh LIBS_DIR
# Needs: apt-get reaching Debian's archive (the source package is fetched
# through a private apt configuration in LIBS_DIR, so the system's own is
# left alone and no root is needed), dpkg-source (dpkg-dev), a host C
# compiler and tclsh (tcl) to make sqlite3.c, x86_64-w64-mingw32-gcc-posix.
set -euo pipefail
who=build-windows-sqlite
fail() {
  echo "$who: FAILED: $*" >&2
  exit 1
}
[ $# -eq 1 ] || fail "usage: $0 LIBS_DIR"
libs_dir="$1"
stamp="$libs_dir/lib/libsqlite3.a.source"
if [ -f "$libs_dir/lib/libsqlite3.a" ] && [ -f "$libs_dir/include/sqlite3.h" ] && [ -s "$stamp" ]; then
  exit 0
fi
for tool in apt-get:apt dpkg-source:dpkg-dev tclsh:tcl cc:build-essential make:make \
  x86_64-w64-mingw32-gcc-posix:gcc-mingw-w64-x86-64-posix x86_64-w64-mingw32-ar:binutils-mingw-w64-x86-64; do
  command -v "${tool%%:*}" >/dev/null || fail "no ${tool%%:*} (package ${tool##*:})"
done
started=$SECONDS
work="$libs_dir/sqlite-build"
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/source"

# deb-src entries for the release this machine runs, in a sources list of
# our own.
codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
[ -n "$codename" ] || fail "cannot tell the Debian release from /etc/os-release"
mirror="${KORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || fail "no $keyring (package debian-archive-keyring)"
cat >"$work/apt/sources.list" <<SOURCES
deb-src [signed-by=$keyring] $mirror $codename main
deb-src [signed-by=$keyring] $mirror $codename-updates main
deb-src [signed-by=$keyring] ${mirror%/debian}/debian-security $codename-security main
SOURCES
apt_options=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o Debug::NoLocking=1
  -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" -qq update >"$work/apt-update.log" 2>&1 ||
  { cat "$work/apt-update.log" >&2; fail "cannot read the source package lists of $mirror ($codename)"; }
(cd "$work/source" && apt-get "${apt_options[@]}" -qq source --download-only sqlite3) >"$work/apt-source.log" 2>&1 ||
  { cat "$work/apt-source.log" >&2; fail "cannot fetch Debian's sqlite3 source package from $mirror"; }
dsc="$(find "$work/source" -maxdepth 1 -name 'sqlite3_*.dsc' | head -n 1)"
[ -n "$dsc" ] || fail "the sqlite3 source package came without its .dsc"
# Unpacked with Debian's patches applied (their security fixes included).
dpkg-source -q -x "$dsc" "$work/source/tree" >"$work/dpkg-source.log" 2>&1 ||
  { cat "$work/dpkg-source.log" >&2; fail "cannot unpack $(basename "$dsc")"; }

# sqlite3.c and sqlite3.h are generated from the tree (by tclsh and host
# tools); only those two are needed.
mkdir -p "$work/amalgamation"
(cd "$work/amalgamation" && "$work/source/tree/configure" --disable-tcl >../configure.log 2>&1 &&
  make -j"${KORVANE_JOBS:-3}" sqlite3.c >../make.log 2>&1) ||
  { tail -n 30 "$work/make.log" "$work/configure.log" >&2 2>/dev/null || true; fail "cannot make sqlite3.c"; }

# The options SQLite recommends for a program that uses it alone, and the
# threading the store needs (one connection used by one thread at a time).
x86_64-w64-mingw32-gcc-posix -O2 -c "$work/amalgamation/sqlite3.c" -o "$work/sqlite3.o" \
  -DSQLITE_THREADSAFE=1 -DSQLITE_DQS=0 -DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_OMIT_DEPRECATED \
  -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_OMIT_SHARED_CACHE -DSQLITE_USE_ALLOCA -DSQLITE_WIN32_NO_ANSI \
  >"$work/compile.log" 2>&1 || { cat "$work/compile.log" >&2; fail "cannot compile sqlite3.c with MinGW"; }
mkdir -p "$libs_dir/include" "$libs_dir/lib" "$libs_dir/licenses/sqlite"
rm -f "$libs_dir/lib/libsqlite3.a"
x86_64-w64-mingw32-ar rcs "$libs_dir/lib/libsqlite3.a" "$work/sqlite3.o" || fail "cannot make libsqlite3.a"
cp "$work/amalgamation/sqlite3.h" "$libs_dir/include/"
# SQLite is in the public domain; Debian's copyright file says so.
cp "$work/source/tree/debian/copyright" "$libs_dir/licenses/sqlite/copyright"
basename "$dsc" .dsc >"$stamp"
rm -rf "$work"
echo "SQLite for Windows: $(cat "$stamp") in $libs_dir ($((SECONDS - started)) s)"
