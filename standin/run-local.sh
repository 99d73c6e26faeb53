#!/usr/bin/env bash
# Builds, starts the stand-in services on loopback, points both programs at them through velmora.conf,
# then runs the camera extension and the application. Ctrl-C (or quitting the application) stops all three.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
config="${XDG_CONFIG_HOME:-$HOME/.config}/VELMORA/velmora.conf"
rm -f "$config"
build/bin/velmora-standin --http-port "${STANDIN_HTTP_PORT:-0}" --signaling-port "${STANDIN_SIGNALING_PORT:-0}" \
  --write-config "$config" &
standin=$!
extension=""
trap 'kill ${extension:+$extension} $standin 2>/dev/null || true' EXIT
# The stand-in writes the file once it listens.
for _ in $(seq 1 100); do
  [ -s "$config" ] && break
  sleep 0.1
done
[ -s "$config" ] || { echo "velmora-standin did not start" >&2; exit 1; }
build/bin/VelmoraCameraExtension &
extension=$!
build/bin/VelmoraCamera
