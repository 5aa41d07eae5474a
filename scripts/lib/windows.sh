# The Windows program's build and run here, shared by the Windows test stage,
# package-windows.sh and screenshot-windows.sh: the toolchain archive, the
# cross build, Wine in a throwaway prefix, a virtual X display, and the
# download unpacked. Sourced after common.sh. Every failure ends the script
# through windows_fail, with the script's name in front.

KORVANE_WINDOWS_ARCHIVE_NAME=qt6-mingw-x86_64.tar.xz
# The name failures are reported under.
windows_who="${windows_who:-$(basename "$0" .sh)}"

windows_fail() {
  echo "$windows_who: FAILED: $*" >&2
  exit 1
}

# Waits for a command to succeed, up to a number of seconds, checking ten
# times a second: windows_wait_for SECONDS WHAT COMMAND...
windows_wait_for() {
  local limit="$1" what="$2"
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || windows_fail "timed out after $limit s waiting for $what"
    sleep 0.1
  done
}

# --- The toolchain archive: named, beside this checkout, or beside the
# checkout this one was cloned from or is a worktree of. Prints its path.
windows_find_archive() {
  if [ -n "${KORVANE_WINDOWS_LIBS:-}" ]; then
    [ -f "$KORVANE_WINDOWS_LIBS" ] || windows_fail "KORVANE_WINDOWS_LIBS names no file: $KORVANE_WINDOWS_LIBS"
    echo "$KORVANE_WINDOWS_LIBS"
    return
  fi
  local roots=("$KORVANE_ROOT")
  local origin common
  origin="$(git -C "$KORVANE_ROOT" config --get remote.origin.url 2>/dev/null || true)"
  origin="${origin#file://}"
  [ -n "$origin" ] && [ -d "$origin" ] && roots+=("$(cd "$origin" && pwd)")
  common="$(git -C "$KORVANE_ROOT" rev-parse --path-format=absolute --git-common-dir 2>/dev/null || true)"
  [ -n "$common" ] && [ -d "$common" ] && roots+=("$(dirname "$common")")
  local root
  for root in "${roots[@]}"; do
    if [ -f "$root/../shared/toolchains/$KORVANE_WINDOWS_ARCHIVE_NAME" ]; then
      echo "$(cd "$root/../shared/toolchains" && pwd)/$KORVANE_WINDOWS_ARCHIVE_NAME"
      return
    fi
  done
  cat >&2 <<MSG
$windows_who: FAILED: the Windows toolchain archive $KORVANE_WINDOWS_ARCHIVE_NAME was not found
  (looked at \$KORVANE_WINDOWS_LIBS and at ../shared/toolchains/ beside this checkout,
  beside the checkout it was cloned from and beside its main worktree).
  Point KORVANE_WINDOWS_LIBS at a copy, or make one (about an hour on 2 cores):
    sudo scripts/build-windows-libs.sh /opt/qt6-mingw /tmp/windows-toolchain \$PWD/../shared/toolchains/$KORVANE_WINDOWS_ARCHIVE_NAME
MSG
  exit 1
}

# Unpacks the archive into LIBS_DIR, once per archive (by its SHA-256, which
# must match the .sha256 file beside it when there is one); never into the
# sources. windows_unpack_libs ARCHIVE LIBS_DIR
windows_unpack_libs() {
  local archive="$1" libs_dir="$2" expected actual
  actual="$(sha256sum "$archive" | awk '{print $1}')"
  if [ -f "$archive.sha256" ]; then
    expected="$(awk '{print $1}' "$archive.sha256")"
    [ "$expected" = "$actual" ] || windows_fail "$archive does not match its SHA-256 ($archive.sha256)"
  fi
  if [ "$(cat "$libs_dir/.archive-sha256" 2>/dev/null || true)" != "$actual" ]; then
    rm -rf "$libs_dir"
    mkdir -p "$libs_dir"
    tar -C "$libs_dir" -xJf "$archive" || windows_fail "cannot unpack $archive"
    echo "$actual" >"$libs_dir/.archive-sha256"
  fi
  local needed
  for needed in lib/cmake/Qt6/Qt6Config.cmake lib/cmake/CURL/CURLConfig.cmake lib/libcurl.a \
    bin/Qt6Core.dll runtime/libstdc++-6.dll licenses/qt/LGPL-3.0-only.txt licenses/curl/COPYING; do
    [ -e "$libs_dir/$needed" ] || windows_fail "the archive holds no $needed"
  done
  windows_sqlite "$libs_dir"
}

# SQLite, which the archive lacks, built from Debian's source package into
# the same folder once (scripts/build-windows-sqlite.sh says how).
windows_sqlite() {
  bash "$KORVANE_ROOT/scripts/build-windows-sqlite.sh" "$1" || windows_fail "SQLite for the Windows build"
}

# The cross build's configuration, Release: windows_configure BUILD_DIR LIBS_DIR
windows_configure() {
  local build_dir="$1" libs_dir="$2"
  command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    windows_fail "no MinGW compiler (package g++-mingw-w64-x86-64-posix)"
  mkdir -p "$(dirname "$build_dir")"
  configure_tree "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$KORVANE_ROOT/cmake/mingw-w64.cmake" -DCMAKE_PREFIX_PATH="$libs_dir" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake || windows_fail "the Windows configure"
}

# The project's version, as CMake's project() gives it to a configured tree.
windows_project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# --- Wine: the loader of the wine64 package (which brings no "wine" wrapper
# without its recommends). Sets wine and wineserver.
windows_find_wine() {
  wine=/usr/lib/wine/wine64
  wineserver=/usr/lib/wine/wineserver64
  [ -x "$wine" ] || wine="$(command -v wine64 || command -v wine || true)"
  [ -x "$wineserver" ] || wineserver="$(command -v wineserver64 || command -v wineserver || true)"
  [ -n "$wine" ] && [ -x "$wine" ] || windows_fail "no Wine loader found (package wine64)"
  [ -n "$wineserver" ] && [ -x "$wineserver" ] || windows_fail "no wineserver found (package wine64)"
}

# A fresh prefix: windows_new_prefix PREFIX LOG. No Mono or Gecko installer
# may ask, and no menu entries are made.
windows_new_prefix() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  rm -rf "$WINEPREFIX"
  if ! timeout 300 "$wine" wineboot -i >"$2" 2>&1; then
    cat "$2" >&2
    windows_fail "wineboot could not create the prefix $WINEPREFIX"
  fi
  "$wineserver" -w
  [ -f "$WINEPREFIX/user.reg" ] && [ -f "$WINEPREFIX/system.reg" ] ||
    { cat "$2" >&2; windows_fail "wineboot left no registry in $WINEPREFIX"; }
}

# Runs Wine's reg.exe in the prefix, its CR LF output as plain lines.
windows_reg() {
  local output status=0
  output="$(timeout 60 "$wine" reg "$@" 2>&1)" || status=$?
  tr -d '\r' <<<"$output"
  return "$status"
}

# The windows of a Qt program draw their text in the prefix's default GUI
# font, Tahoma, which a prefix without Windows fonts lacks (Wine then falls
# back to a serif face): DejaVu Sans, which has every Vietnamese letter,
# stands in for it.
windows_prefix_fonts() {
  windows_reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /t REG_SZ /d 'DejaVu Sans' /f >/dev/null ||
    windows_fail "cannot set the prefix's font"
}

# The display scale, in dots per inch (96 = 100 %, 144 = 150 %). The
# wineserver is ended so that the next program reads it.
windows_prefix_dpi() {
  windows_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null ||
    windows_fail "cannot set LogPixels"
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w
}

# The per-user system proxy values as two lines: ProxyEnable as reg.exe
# shows it (0x0, 0x1), then ProxyServer's text; "(missing)" for a value that
# is not there.
windows_proxy_values() {
  local values enable server
  values="$(windows_reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings')" ||
    windows_fail "cannot read the Internet Settings key: $values"
  enable="$(sed -n 's/^ *ProxyEnable *REG_DWORD *//p' <<<"$values")"
  if grep -q '^ *ProxyServer *REG_SZ' <<<"$values"; then
    server="$(sed -n 's/^ *ProxyServer *REG_SZ *//p' <<<"$values")"
  else
    server="(missing)"
  fi
  echo "${enable:-(missing)}"
  echo "$server"
}

# --- A virtual X display for Wine's X11 driver: windows_start_display WxH
# LOG. Sets DISPLAY and windows_display_pid.
windows_start_display() {
  command -v Xvfb >/dev/null || windows_fail "no Xvfb (package xvfb)"
  local fifo
  fifo="$(mktemp -u "${TMPDIR:-/tmp}/korvane-display.XXXXXX")"
  mkfifo "$fifo"
  # -displayfd: Xvfb picks a free display and writes its number once it
  # accepts clients.
  Xvfb -displayfd 5 -screen 0 "${1}x24" -nolisten tcp 5>"$fifo" >"$2" 2>&1 &
  windows_display_pid=$!
  local number=""
  read -r -t 60 number <"$fifo" || true
  rm -f "$fifo"
  [ -n "$number" ] || { cat "$2" >&2; windows_fail "Xvfb did not start"; }
  export DISPLAY=":$number"
}

windows_stop_display() {
  if [ -n "${windows_display_pid:-}" ]; then
    kill "$windows_display_pid" 2>/dev/null || true
    wait "$windows_display_pid" 2>/dev/null || true
    windows_display_pid=
  fi
}

# The visible window of a process, by its Linux process id (Wine sets
# _NET_WM_PID): prints the X window id, or fails.
windows_window_of() {
  local windows
  windows="$(xdotool search --onlyvisible --pid "$1" 2>/dev/null)" || return 1
  [ -n "$windows" ] && sed -n 1p <<<"$windows"
}

# --- The download: windows_unpack_download ZIP FOLDER. Unpacks into a fresh
# FOLDER and prints the program's folder inside it.
windows_unpack_download() {
  rm -rf "$2"
  mkdir -p "$2"
  unzip -q "$1" -d "$2" || windows_fail "cannot unpack $1"
  local program
  program="$(find "$2" -mindepth 2 -maxdepth 2 -name korvane_pc.exe -printf '%h\n')"
  [ -n "$program" ] || windows_fail "$1 holds no korvane_pc.exe in a folder of its own"
  echo "$program"
}

# The settings a program folder needs to load the demo list:
# windows_demo_config FOLDER URL TOKEN
windows_demo_config() {
  cat >"$1/korvane_config.json" <<JSON
{
  "api_base": "$2",
  "api_token": "$3",
  "order_id": null,
  "cookie": null
}
JSON
}

# --- What the jobs of the Windows test stage share.

# The trees: windows_stage_dirs sets build_dir (the cross build), libs_dir
# (the archive unpacked beside it) and host_dir (the host test tree, whose
# Linux programs the Windows ones talk to), and exports them so that every
# job of the stage sees the same ones.
windows_stage_dirs() {
  build_dir="${KORVANE_WINDOWS_BUILD_DIR:-$KORVANE_ROOT/build/windows}"
  libs_dir="$build_dir-libs"
  host_dir="${KORVANE_HOST_BUILD_DIR:-$KORVANE_ROOT/build/host}"
  export KORVANE_WINDOWS_BUILD_DIR="$build_dir" KORVANE_HOST_BUILD_DIR="$host_dir"
}

# Ends every process of the current prefix, and waits until they are gone.
windows_end_prefix() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
}

# A service started in the background writes its address to a file once it
# listens: windows_wait_for_address WHAT PID FILE LOG
windows_wait_for_address() {
  address_written() {
    [ -s "$3" ] && return 0
    kill -0 "$2" 2>/dev/null || { cat "$4"; windows_fail "$1 ended at start"; }
    return 1
  }
  windows_wait_for 60 "$1" address_written "$@"
}

# Ended, or ended and not yet waited for.
process_ended() {
  [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //;s/ .*//' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

# Whether korvane_window_smoke.exe has written "smoke: LINE..." to its log;
# fails when it ended first. smoke_says LOG PID LINE
smoke_says() {
  grep -aq "^smoke: $3" "$1" && return 0
  process_ended "$2" || return 1
  log_lines "$1" | tail -n 40
  windows_fail "the window's session ended before \"smoke: $3\""
}

# The lines of a log a Windows program wrote, without their CR.
log_lines() {
  tr -d '\r' <"$1" 2>/dev/null || true
}
expect_log_line() {
  grep -qxF -- "$2" <(log_lines "$1") || { log_lines "$1" | tail -n 20; windows_fail "$(basename "$1") has no line \"$2\""; }
}
# The client log's messages, without the date and time in front.
client_log_messages() {
  log_lines "$1/korvane_client.log" | sed 's/^\[[^]]*\] //'
}
expect_client_log_line() {
  grep -qxF -- "$2" <(client_log_messages "$1") ||
    { log_lines "$1/korvane_client.log" | tail -n 20; windows_fail "korvane_client.log has no line \"$2\""; }
}

# Whether the registry holds ProxyEnable ENABLE (0x0, 0x1) and ProxyServer SERVER.
proxy_is() {
  local values
  values="$(windows_proxy_values)"
  [ "$(sed -n 1p <<<"$values")" = "$1" ] && [ "$(sed -n 2p <<<"$values")" = "$2" ]
}
expect_proxy() {
  proxy_is "$1" "$2" && return 0
  local values
  values="$(windows_proxy_values)"
  windows_fail "$3: the registry holds ProxyEnable=$(sed -n 1p <<<"$values") ProxyServer=\"$(sed -n 2p <<<"$values")\", not ProxyEnable=$1 ProxyServer=\"$2\""
}

# Whether a Windows program ended well, by the status the shell saw: 0, or
# 137 where Wine's server ended it. Once a process's Windows side has ended,
# the server gives its Linux side a moment to go and then sends SIGKILL, so a
# program slow to unwind (a loaded machine) shows 137 for a clean end; its
# exit code is lost then, which is said. windows_ended_well WHAT STATUS
windows_ended_well() {
  case "$2" in
    0) return 0 ;;
    137)
      echo "$1: status 137 (SIGKILL): Wine's server ended it after it had ended, its exit code unseen"
      return 0
      ;;
    *) return 1 ;;
  esac
}

# Runs one GoogleTest program under Wine: windows_run_test EXE OUTPUT LIMIT
# [ARGUMENTS...]. Its output goes straight into a file (a pipe's buffer
# would keep what a program that hangs wrote last), its lines' CRs stripped
# afterwards. A program still running after LIMIT seconds is ended, with
# every process of the prefix, and fails. Sets test_passed and test_failed.
windows_run_test() {
  local exe="$1" output="$2" limit="$3"
  shift 3
  local name status=0 run
  name="$(basename "$exe" .exe)"
  (cd "$(dirname "$exe")" && exec timeout --verbose --kill-after=10 "$limit" "$wine" "$exe" "$@") \
    >"$output.raw" 2>&1 </dev/null || status=$?
  tr -d '\r' <"$output.raw" >"$output"
  rm -f "$output.raw"
  # -a: a test's output may hold any bytes (the hostile answers' NULs).
  run="$(grep -aEo '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran' "$output" | grep -Eo '^\[==========\] [0-9]+' | grep -Eo '[0-9]+$' || true)"
  test_passed="$(grep -aEo '^\[  PASSED  \] [0-9]+' "$output" | grep -Eo '[0-9]+$' || echo 0)"
  test_failed="$(grep -aEo '^\[  FAILED  \] [0-9]+ tests?, listed below' "$output" | grep -Eo '[0-9]+' | head -1 || true)"
  test_failed="${test_failed:-0}"
  if grep -aq '^timeout: sending signal' "$output"; then
    windows_end_prefix
    echo "$name: still running after $limit s, so ended; its output ends with:"
    grep -av '^timeout: ' "$output" | tail -n 40
    test_failed=$((test_failed + 1))
  elif [ -z "$run" ]; then
    # The program did not get as far as the summary: it did not start or it crashed.
    echo "$name: no test summary (exit status $status)"
    tail -n 30 "$output"
    test_failed=$((test_failed + 1))
  elif [ "$test_failed" -eq 0 ] && ! windows_ended_well "$name" "$status"; then
    echo "$name: exit status $status after the summary"
    test_failed=1
  fi
}
