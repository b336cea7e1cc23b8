#!/usr/bin/env bash
# Ours against the peer (LOVE 11.4 from Debian: apt-get install love), as
# whole processes under one X server with vsync off, the builds and the peer
# taking turns in every round:
#   bench/peer/compare.sh WHAT [build dirs, colon-separated] [count] [rounds]
# WHAT is
#   text      `count` characters of text on the window (default 1000)
#   sprites   `count` animated 16x16 sprites in the frame (default 10000; 0 is
#             the empty frame, the atlas loaded and nothing drawn with it)
#   start     start-up: from the spawn to the end of the first frame, for our
#             example game, our frame game with the atlas and the peer's; and
#             what loading the atlas (mipmaps made) took, first and second time
#   memory    idle memory: peak resident (the kernel's maximum RSS) and the
#             process's pages by kind at frame 290 of 300, for our example game
#             and our empty game, the peer's frame game and the peer with its
#             default modules
# For text and sprites each game runs F = 60 and F = 660 frames and a frame's
# cost is the difference over 600 frames (start-up and exit cancel out). Both
# games draw the frame our renderer draws (bench/peer/tavo, bench/peer/love).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
what=${1:?"which comparison: text, sprites, start or memory"}
IFS=: read -r -a builds <<<"${2:-$root/build}"
case $what in
  text) count=${3:-1000} ;;
  sprites) count=${3:-10000} ;;
  start | memory) count=0 ;;
  *) echo "unknown comparison: $what" >&2; exit 2 ;;
esac
rounds=${4:-3}
command -v love >/dev/null || { echo "the peer is not installed (apt-get install love)" >&2; exit 2; }

# Our games: the example's shaders, font, packs and sound patch with our
# core.lua, and the example game itself with the report added to its update.
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/data/veldorin_" "$work/example/veldorin_" "$work/docs"
for f in FBOShader.frag FBOShader.vert NoTexShader.frag NoTexShader.vert Shader.frag Shader.vert fonts world_packs; do
  ln -s "$root/data/$f" "$work/data/$f"
done
ln -s "$root/data/veldorin_/pd_audio" "$work/data/veldorin_/pd_audio"
cp "$here/tavo/core.lua" "$work/data/veldorin_/core.lua"
for f in "$root"/data/*; do [ "${f##*/}" = veldorin_ ] || ln -s "$f" "$work/example/${f##*/}"; done
for f in "$root"/data/veldorin_/*; do [ "${f##*/}" = core.lua ] || ln -s "$f" "$work/example/veldorin_/${f##*/}"; done
{
  cat "$root/data/veldorin_/core.lua"
  printf '\ndo local report, update = dofile(os.getenv("BENCH_REPORT")), tavo.update\n'
  printf 'function tavo.update(ms) update(ms) report.tick() end end\n'
} >"$work/example/veldorin_/core.lua"

if [ -z "${DISPLAY:-}" ]; then
  display=:$((90 + RANDOM % 9))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=$display
  sleep 1
fi
export vblank_mode=0 SDL_AUDIODRIVER=dummy MESA_SHADER_CACHE_DISABLE=true VELDORIN_OSC_PORT=off
export BENCH_REPORT=$here/report.lua BENCH_TEXT_LINES=$here/text_lines.lua BENCH_FONT=$root/data/fonts/DejaVuSans.ttf
case $what in
  text) export BENCH_TEXT_CHARS=$count ;;
  sprites) export BENCH_SPRITES=$count BENCH_ATLAS=$root/data/world_packs/level_pack/spinner.png ;;
  start) export BENCH_ATLAS=$root/data/world_packs/level_pack/spinner.png ;;
  memory) export BENCH_MEMORY_AT=290 ;;
esac

# The command line of a game for `frames` frames: a build dir's tavo with a
# data folder (ours, or the example), or the peer.
game() {
  local frames=$1 who=$2 data=${3:-$work/data}
  if [ "$who" != peer ]; then
    echo "$who/tavo" --frames "$frames" --documents "$work/docs" "$data"
  else
    echo env BENCH_FRAMES="$frames" love "$here/love"
  fi
}

TIMEFORMAT='%R %U %S'
timed() {  # frames, who: wall and CPU seconds of the whole process
  # shellcheck disable=SC2046
  { time timeout 300 $(game "$@") >/dev/null 2>&1; } 2>&1
}

# Milliseconds from the spawn to the first frame's end, then the atlas line
# and (ours) the milliseconds our set-up said it took, main script included.
startup() {
  local t0 line took=none atlas="" setup=""
  t0=$EPOCHREALTIME
  # shellcheck disable=SC2046
  while IFS= read -r line; do
    case $line in
      "atlas loaded"*) atlas=" ($line)" ;;
      "loaded tavo: "*) setup=", set-up ${line#loaded tavo: } ms" ;;
      "first frame done") took=$(echo "($EPOCHREALTIME - $t0) * 1000" | bc) ;;
    esac
  done < <(timeout 120 $(game 3 "$@") 2>/dev/null)
  printf '%.0f ms%s%s' "$took" "$setup" "$atlas"
}

# Peak resident kB, then the pages line the game printed.
memory() {
  local out="$work/out"
  # shellcheck disable=SC2046
  timeout 120 /usr/bin/time -f 'maxrss %M' -o "$work/rss" $(game 300 "$@") >"$out" 2>/dev/null
  printf '%s MiB peak; %s' "$(awk '{ printf "%.1f", $2 / 1024 }' "$work/rss")" "$(grep -a '^memory kB' "$out" || echo 'no pages line')"
}

echo "$what $count; load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((p = 1; p <= rounds; ++p)); do
  for who in "${builds[@]}" peer; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    case $what in
      text | sprites)
        read -r w60 u60 s60 < <(timed 60 "$who")
        read -r w660 u660 s660 < <(timed 660 "$who")
        awk -v who="$who" -v w60="$w60" -v w660="$w660" -v c60="$(echo "$u60 + $s60" | bc)" \
          -v c660="$(echo "$u660 + $s660" | bc)" -v load="$load" \
          'BEGIN { printf "%s: %.2f ms wall, %.2f ms CPU per frame (load %s)\n", who, (w660 - w60) / 0.6, (c660 - c60) / 0.6, load }'
        ;;
      start)
        if [ "$who" != peer ]; then
          echo "$who example game: $(startup "$who" "$work/example") (load $load)"
          echo "$who frame game: $(startup "$who") (load $load)"
        else
          echo "peer frame game: $(startup peer) (load $load)"
        fi
        ;;
      memory)
        if [ "$who" != peer ]; then
          echo "$who example game: $(memory "$who" "$work/example") (load $load)"
          echo "$who empty game: $(memory "$who") (load $load)"
        else
          echo "peer frame game: $(memory peer) (load $load)"
          echo "peer, default modules: $(BENCH_PEER_MODULES=all memory peer) (load $load)"
        fi
        ;;
    esac
  done
done
