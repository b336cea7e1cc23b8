#!/usr/bin/env bash
# Text on the window, ours against the peer (LOVE 11.4 from Debian: apt-get
# install love), as whole processes under one X server with vsync off: each
# game runs F = 60 and F = 660 frames, alternating, and a frame's cost is the
# difference over 600 frames (start-up and exit cancel out).
#   bench/peer/compare_text.sh [build dirs, colon-separated] [characters] [pairs]
# Several build dirs (a build before a change and after it) take turns with
# the peer in every round.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
IFS=: read -r -a builds <<<"${1:-$root/build}"
chars=${2:-1000}
pairs=${3:-3}
command -v love >/dev/null || { echo "the peer is not installed (apt-get install love)" >&2; exit 2; }

# Our game: the example's shaders, font and sound patch, our core.lua.
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/data/veldorin_" "$work/docs"
for f in FBOShader.frag FBOShader.vert NoTexShader.frag NoTexShader.vert Shader.frag Shader.vert fonts; do
  ln -s "$root/data/$f" "$work/data/$f"
done
ln -s "$root/data/veldorin_/pd_audio" "$work/data/veldorin_/pd_audio"
cp "$here/text_tavo/core.lua" "$work/data/veldorin_/core.lua"

if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 9))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$display
  sleep 1
fi
export vblank_mode=0 SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true VELDORIN_OSC_PORT=off
export TAVO_TEXT_CHARS=$chars TAVO_TEXT_LINES=$here/text_lines.lua
export PEER_TEXT_CHARS=$chars PEER_TEXT_LINES=$here/text_lines.lua PEER_FONT=$root/data/fonts/DejaVuSans.ttf

TIMEFORMAT='%R %U %S'
timed() {  # frames, who (a build dir, or peer): wall and CPU seconds of the whole process
  local frames=$1 who=$2
  if [ "$who" != peer ]; then
    { time timeout 300 "$who/tavo" --frames "$frames" --documents "$work/docs" "$work/data" >/dev/null 2>&1; } 2>&1
  else
    { time PEER_FRAMES=$frames timeout 300 love "$here/text_love" >/dev/null 2>&1; } 2>&1
  fi
}

echo "characters per frame: $chars; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((p = 1; p <= pairs; ++p)); do
  for who in "${builds[@]}" peer; do
    read -r w60 u60 s60 < <(timed 60 "$who")
    read -r w660 u660 s660 < <(timed 660 "$who")
    awk -v who="$who" -v w60="$w60" -v w660="$w660" -v c60="$(echo "$u60 + $s60" | bc)" \
      -v c660="$(echo "$u660 + $s660" | bc)" -v load="$(cut -d' ' -f1 /proc/loadavg)" \
      'BEGIN { printf "%s: %.2f ms wall, %.2f ms CPU per frame (load %s)\n", who, (w660 - w60) / 0.6, (c660 - c60) / 0.6, load }'
  done
done
