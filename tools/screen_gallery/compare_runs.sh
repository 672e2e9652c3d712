#!/usr/bin/env bash
# Renders the screen gallery twice and compares the pictures byte for byte: a screen must give
# the same picture every time, so that a change in a picture is a change in the screen.
# Usage: tools/screen_gallery/compare_runs.sh [GALLERY PROGRAM] [SCREEN FILTER]
#   GALLERY PROGRAM  defaults to build/tools/screen_gallery/reelvane_screen_gallery
#   SCREEN FILTER    as the gallery takes it ("player/", "home/warnings_list"); none: every screen
# Exits 0 when both runs wrote the same files with the same bytes, 1 otherwise (each file that
# differs or is missing in one run is named), 2 when a run could not be made.
set -uo pipefail
cd "$(dirname "$0")/../.."

gallery="${1:-build/tools/screen_gallery/reelvane_screen_gallery}"
filter="${2:-}"
if [[ ! -x "$gallery" ]]; then
  echo "No gallery program at $gallery (build the target reelvane_screen_gallery)" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for run in first second; do
  # The gallery reports its screens' own problems with a non-zero exit; the pictures are
  # compared all the same, but a run that wrote nothing is no run.
  QT_QPA_PLATFORM=offscreen "$gallery" "$work/$run" ${filter:+"$filter"} \
    >"$work/$run.log" 2>&1
  if ! compgen -G "$work/$run/*.png" >/dev/null; then
    echo "The $run run wrote no pictures:" >&2
    tail -n 20 "$work/$run.log" >&2
    exit 2
  fi
done

differ=0
total=0
while IFS= read -r name; do
  total=$((total + 1))
  if [[ ! -f "$work/first/$name" ]]; then
    echo "only in the second run: $name"
    differ=$((differ + 1))
  elif [[ ! -f "$work/second/$name" ]]; then
    echo "only in the first run: $name"
    differ=$((differ + 1))
  elif ! cmp -s "$work/first/$name" "$work/second/$name"; then
    echo "differs: $name"
    differ=$((differ + 1))
  fi
done < <( (cd "$work/first" && ls -- *.png; cd "$work/second" && ls -- *.png) | sort -u)

echo "$total pictures, $differ differ between the two runs"
[[ $differ -eq 0 ]]
