#!/usr/bin/env bash
# Starts the desktop window under a virtual display and waits until the page
# has made its first call through the window's message handler, and has then
# gone through its first steps by its own controls (sign_in.js, run in the
# page: the workspace file named after the company, signing in, a subcontract
# certificate at 1280 × 800, a site engineer's measurement sheet).
# Usage: window_smoke.sh KORVATA_BINARY [SCREENSHOT.png]
set -euo pipefail
bin=$1
shot=${2:-}
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT

export KORVATA_ISOLATED_DIR=$dir
# WebKit's own sandbox needs user namespaces, which containers often lack.
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
export LIBGL_ALWAYS_SOFTWARE=1
# The page creates a workspace and its Administrator, signs out and in again,
# makes its checks, then writes this archive (or one named after the failed step).
export KORVATA_SMOKE_SCRIPT=$dir/sign_in.js
export KORVATA_UPDATE_FEED=http://127.0.0.1:9/latest.json  # the silent update check stays on this computer
sed -e "s|__MARKER__|$dir/signed-in.zip|" -e "s|__DIR__|$dir|" "$(dirname "$0")/sign_in.js" > "$KORVATA_SMOKE_SCRIPT"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$0" > "$KORVATA_ISOLATED_DIR/out.log" 2>&1 &
  app=$!
  for _ in $(seq 1 600); do
    if grep -q "first command from the page: app_info" "$KORVATA_ISOLATED_DIR/out.log" 2>/dev/null &&
       [ -f "$KORVATA_ISOLATED_DIR/signed-in.zip" ]; then
      if [ -n "$1" ] && command -v import >/dev/null; then import -window root "$1" || true; fi
      kill -TERM $app; wait $app || true
      exit 0
    fi
    failed=$(ls "$KORVATA_ISOLATED_DIR" | grep "^failed-" || true)
    if [ -n "$failed" ]; then
      if [ -n "$1" ] && command -v import >/dev/null; then import -window root "$1" || true; fi
      kill -TERM $app; wait $app || true
      echo "the page stopped at a step: $failed"
      exit 1
    fi
    sleep 0.5
  done
  kill -TERM $app 2>/dev/null; cat "$KORVATA_ISOLATED_DIR/out.log"; exit 1
' "$bin" "$shot" &
pid=$!
wait "$pid"
echo "desktop window answered the page's first call and went through its first steps"
