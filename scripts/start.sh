#!/usr/bin/env bash
# Builds the client and starts it. Installs the Debian packages it needs
# when they are missing; safe to run again.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$KORVANE_ROOT"

ensure_packages "${KORVANE_BUILD_PACKAGES[@]}"
mkdir -p build
build_tree build/app -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found. Run it inside a virtual X server instead:" >&2
  echo "  sudo apt-get install -y xvfb && xvfb-run -a bash scripts/start.sh" >&2
  exit 1
fi
exec build/app/app/korvane_pc
