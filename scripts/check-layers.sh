#!/usr/bin/env bash
# Prints every include in src/ that goes against the layer table (README,
# Layout) and exits 1 when there is one. Includes are read as the compiler
# finds them: "file.h" beside the including file first, then from the include
# root src/ ("render/RenderCore.h"); what is found in neither is not ours.
# Usage: check-layers.sh [REPO_ROOT]; the default is this script's checkout.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
src=$root/src
if [ ! -d "$src" ]; then
  echo "check-layers: no src/ folder in $root" >&2
  exit 2
fi

# What each folder may include besides itself.
declare -A may=(
  [app]="services physics render audio script platform toolkit"
  [services]="script platform toolkit"
  [physics]="render script platform toolkit"
  [render]="script platform toolkit"
  [audio]="script platform toolkit"
  [script]="platform toolkit"
  [platform]="toolkit"
  [toolkit]=""
)

found=0
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]+)[">]'
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  text=${rest#*:}
  [[ $text =~ $include_re ]] || continue
  quote=${BASH_REMATCH[1]}
  name=${BASH_REMATCH[2]}
  rel=${file#"$src"/}
  dir=$(dirname "$rel")
  from=${rel%%/*}
  [ "$dir" = . ] && from=""

  # The included file's path under src/.
  if [ "$quote" = '"' ] && [ -e "$src/$dir/$name" ]; then
    target=$dir/$name
  else
    target=$name
  fi
  if [[ $target == *..* ]]; then
    target=$(realpath -m --relative-to="$src" "$src/$target")
  fi
  [[ $target == */* ]] || continue
  to=${target%%/*}
  [ -d "$src/$to" ] && [ "$to" != .. ] || continue  # a library's header
  [ "$to" = "$from" ] && continue

  if [ -z "$from" ] || [ -z "${may[$from]+set}" ]; then
    why="src/${from:-.} is not in the layer table"
  elif [ -z "${may[$to]+set}" ]; then
    why="src/$to is not in the layer table"
  elif [[ " ${may[$from]} " == *" $to "* ]]; then
    continue
  elif [ -z "${may[$from]}" ]; then
    why="$from may include nothing of ours"
  else
    why="$from may include ${may[$from]// /, }"
  fi
  echo "src/$rel:$line: $name ($why)"
  found=1
done < <(grep -rnE "$include_re" "$src" | sort -t: -k1,1 -k2,2n)

exit "$found"
