# Shared by the project's scripts: where things are and how packages get in.
set -euo pipefail

KORVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export KORVANE_ROOT

# What every build needs.
KORVANE_BUILD_PACKAGES=(
  build-essential cmake ninja-build pkg-config lld
  qt6-base-dev libgl-dev
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev libsqlite3-dev
  libasio-dev
  fonts-dejavu-core
)
# What the tests add: GoogleTest, the Windows cross build run under Wine
# (with the host's Qt code generators and xz for the toolchain archive; zip
# for the download; a virtual X display and xdotool for its window),
# clang for fuzzing and sanitizers, Google Benchmark for the smoke run, and
# real proxies (HTTP with BasicAuth, SOCKS5 with a login) for the checks
# through a proxy; tclsh and dpkg-source to make SQLite for the Windows
# build from Debian's source package.
KORVANE_TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix wine64 qt6-base-dev-tools xz-utils
  zip unzip xvfb xdotool
  clang libclang-rt-14-dev clang-format clang-tidy
  tinyproxy microsocks
  tcl dpkg-dev
  privoxy
)
# What scripts/screenshot-windows.sh adds: ImageMagick to capture the
# window, and Wine's fonts for the glyphs of its title bar buttons.
KORVANE_SCREENSHOT_PACKAGES=(imagemagick fonts-wine)

# How the host test tree (build/host) is configured; the host, Windows and
# benchmark smoke stages share it. Unoptimised with line tables: assertions
# stay on for the tests, and g++ builds it in about half the time of -O2 -g
# (the speed bars are measured in the Release tree of scripts/bench.sh).
KORVANE_HOST_TREE_OPTIONS=(
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DKORVANE_BUILD_BENCH=ON
)

# Installs the Debian packages that are missing, and nothing else.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures one tree with Ninja; its output goes to DIR.configure.log,
# shown when it fails. Usage: configure_tree DIR [cmake options...]
configure_tree() {
  local dir="$1"
  shift
  # A compiler cache, where a developer has one, makes rebuilds of the
  # several trees cheap; CI builds each tree once and goes without.
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$KORVANE_ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
}

# Configures and builds one tree. Usage: build_tree DIR [cmake options...]
build_tree() {
  configure_tree "$@" || return 1
  cmake --build "$1" --parallel "$(nproc)"
}

# The project's .cpp files that a build tree compiles, as absolute paths, one
# a line; with a second tree, only those that the second one does not
# compile (so that each file is checked once, under the flags of a build
# that compiles it).
compiled_sources() {
  local file
  while read -r file; do
    grep -qF "\"file\": \"$KORVANE_ROOT/$file\"" "$1/compile_commands.json" || continue
    if [ -n "${2:-}" ] && grep -qF "\"file\": \"$KORVANE_ROOT/$file\"" "$2/compile_commands.json"; then
      continue
    fi
    echo "$KORVANE_ROOT/$file"
  done < <(git -C "$KORVANE_ROOT" ls-files '*.cpp')
}

# clang-tidy with the checks of .clang-tidy on the given files of a build
# tree; any finding fails. run_tidy WHO BUILD_DIR [-extra-arg=ARG...] FILE...
run_tidy() {
  local who="$1" build="$2"
  shift 2
  local log="$build.tidy.log" started=$SECONDS
  local arguments=() files=0
  while [ $# -gt 0 ]; do
    arguments+=("$1")
    [[ "$1" == -extra-arg=* ]] || files=$((files + 1))
    shift
  done
  [ "$files" -gt 0 ] || { echo "$who: FAILED: no files for clang-tidy in $build" >&2; exit 1; }
  if ! run-clang-tidy -p "$build" -quiet -j "$(nproc)" "${arguments[@]}" >"$log" 2>&1; then
    sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '(warning|error):' | sort -u >&2
    echo "$who: FAILED: clang-tidy (whole output in $log)" >&2
    exit 1
  fi
  echo "clang-tidy: $files files of $build clean ($((SECONDS - started)) s)"
}

# The calling process and what it starts at the lowest priority, where Linux
# groups processes by session (autogroup) as well as by nice value.
lowest_priority() {
  renice -n 19 -p $$ >/dev/null
  [ ! -w /proc/self/autogroup ] || echo 19 >/proc/$$/autogroup 2>/dev/null || true
}
export -f lowest_priority

# The ThreadSanitizer tree of the sanitizer stage, only the given test
# programs built, at the lowest priority: tsan_build DIR TARGET...
tsan_build() {
  local dir="$1"
  shift
  CC=clang CXX=clang++ configure_tree "$dir" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DKORVANE_BUILD_TOOLS=OFF &&
    cmake --build "$dir" --parallel "$(nproc)" --target "$@"
}
