#!/bin/sh
# Runs a program that reads cameras only through V4L2 (/dev/videoN) in front of PipeWire's V4L2
# compatibility layer, with "VELMORA CAMERA" as the camera it opens:
#   velmora-v4l2 PROGRAM [ARGUMENTS...]
# The program must open /dev/videoN through the C library (no static binaries, no sandboxed packages),
# and a /dev/videoN path must exist (any webcam gives one); see the README for what cannot be reached.
set -eu
if [ "$#" -eq 0 ]; then
  echo "usage: velmora-v4l2 PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
if ! command -v pw-v4l2 >/dev/null 2>&1; then
  echo "velmora-v4l2: pw-v4l2 is missing (Debian package pipewire-v4l2)" >&2
  exit 127
fi
# The layer picks its camera by the node's object.serial; without it the first video node is taken.
serial=$(pw-cli ls Node 2>/dev/null | awk '
  /^[[:space:]]*id [0-9]+,/ { serial = ""; name = "" }
  /object\.serial = / { gsub(/"/, "", $3); serial = $3 }
  /node\.name = "velmora-camera"$/ { name = "velmora-camera" }
  name != "" && serial != "" { print serial; exit }')
if [ -z "$serial" ]; then
  echo "velmora-v4l2: VELMORA CAMERA is not running (install it from the VELMORA CAMERA application)" >&2
  exit 1
fi
if ! ls /dev/video* >/dev/null 2>&1; then
  echo "velmora-v4l2: no /dev/video device exists; V4L2 programs look for one before they open it" >&2
fi
PIPEWIRE_V4L2_TARGET=$serial
export PIPEWIRE_V4L2_TARGET
exec pw-v4l2 "$@"
