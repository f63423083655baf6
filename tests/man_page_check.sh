#!/bin/sh
# Each manual page given, a file (plain or gzipped), renders without a single
# warning, holds its DIAGNOSTICS, and reads as the reference must
# (reference_check.sh). The pages are read as the files named (man -l), never
# looked up, so an installed tidyline can't stand in for them.
#   tests/man_page_check.sh PAGE...
set -eu
[ $# -gt 0 ] || { echo "usage: $0 PAGE..." >&2; exit 2; }
unset MANOPT MANPATH MANSECT
for page in "$@"; do
  case "$page" in
    /*) ;;
    *) page=$PWD/$page ;;
  esac
  [ -f "$page" ] || { echo "$page: no such file"; exit 1; }
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    printf '%s: %s\n' "$page" "$warnings"
    exit 1
  fi
  MANWIDTH=80 man -l "$page" | grep -q "Couldn't write" || {
    echo "$page: no DIAGNOSTICS"; exit 1; }
  "$(dirname "$0")/reference_check.sh" man "$page"
done
