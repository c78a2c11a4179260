#!/usr/bin/env bash
# Runs the Secret Service key-store tests inside a private session bus with a
# GNOME Keyring of its own (unlocked with a throw-away password), in a
# temporary home so that no real keyring is touched.
set -euo pipefail
tests="$1"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" KORVATA_KEYRING_TEST=1
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- bash -c '
  printf "test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$0" --gtest_filter="SecretServiceStore.*"
' "$tests"
