#!/usr/bin/env bash
# Starts the local service on a free port and runs the terminal client against it.
# The service is stopped when the client exits. Sign in as demo / demo.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$(cd "$build" && pwd)/bin"

log=$(mktemp -t tunora-demo-service.XXXXXX)
# A private configuration folder: the demo never reads nor replaces the session file of
# the user's own account, and always starts on the sign-in screen.
config=$(mktemp -d -t tunora-demo-config.XXXXXX)
python3 -u "$root/tools/local_service" --port 0 >"$log" 2>&1 &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null; rm -f "$log"; rm -rf "$config"' EXIT

# The first start generates the demo audio and images, which takes a while on a slow
# machine; later starts take a fraction of a second.
echo "demo: starting the local service (the first start prepares the demo audio and covers)"
url=""
for _ in $(seq 1 1800); do
  url=$(sed -n 's/^listening on //p' "$log" | head -n 1)
  [ -n "$url" ] && break
  if ! kill -0 "$service" 2>/dev/null; then
    echo "demo: the local service did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "demo: the local service did not announce its address" >&2
  exit 1
fi

echo "demo: local service at $url"
echo "demo: sign in with the demo account: identifier demo, password demo"
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "demo: run 'make demo' from a terminal to use the client" >&2
fi
XDG_CONFIG_HOME="$config" TUNORA_URL="$url" "$bin/tunora-tui"
