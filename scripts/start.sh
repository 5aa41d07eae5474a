#!/usr/bin/env bash
# A newcomer's first command: builds the client and the demo service, starts
# the demo service on 127.0.0.1 and opens a demo copy of the client that is
# pointed at it. Press "Tải danh sách (Token)" to fill the table.
#
# The demo copy lives in build/demo/ with its own korvane_config.json and
# logs beside it (the client reads its configuration from its own folder),
# so a configuration of your own is never touched. What is saved in the demo
# copy (token, order id, cookie) stays from run to run: each run only points
# its api_base at the new demo service, whose port changes every time. The
# demo service stops when the client is closed, or on Ctrl-C. Installs the
# Debian packages it needs when they are missing; safe to run again.
source "$(dirname "${BASH_SOURCE[0]}")/lib/common.sh"
cd "$KORVANE_ROOT"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  sudo="sudo "
  if [ "$(id -u)" -eq 0 ]; then sudo=""; fi
  echo "No display found: the client is a desktop window and needs one." >&2
  echo "Run it inside a virtual X server instead (its screen big enough for the window):" >&2
  echo "  ${sudo}apt-get install -y xvfb && xvfb-run -a -s \"-screen 0 1600x1000x24\" bash scripts/start.sh" >&2
  exit 1
fi

ensure_packages "${KORVANE_BUILD_PACKAGES[@]}"
mkdir -p build
build_tree build/app -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF

# The demo's token: a setting of the local demo, not a secret.
token="demo-token-korvane-0001"
demo=build/demo
mkdir -p "$demo"
cp build/app/app/korvane_pc "$demo/korvane_pc"

url_file="$demo/service-url"
rm -f "$url_file"
# --config: the service points the demo copy's settings at itself (through
# the client's own settings code) before it writes the URL file; a missing
# file gets the demo token. --watch-pid: the service also ends if this
# script is killed outright.
build/app/tools/demo_service/korvane_demo_service --token "$token" --config "$demo/korvane_config.json" \
  --url-file "$url_file" --watch-pid $$ &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true' EXIT

for _ in $(seq 100); do
  [ -s "$url_file" ] && break
  kill -0 "$service" 2>/dev/null || { echo "The demo service did not start." >&2; exit 1; }
  sleep 0.1
done
[ -s "$url_file" ] || { echo "The demo service did not answer in time." >&2; exit 1; }
url="$(cat "$url_file")"

echo
echo "Demo service: $url (settings in $demo/korvane_config.json)"
echo "Opening the client: press \"Tải danh sách (Token)\" to load the demo proxies."
echo "Close the window (or press Ctrl-C here) to stop both."
echo
"$demo/korvane_pc"
