#!/bin/sh
# The reference as its readers get it, not its source: the manual page as
# `man` shows it, or the Windows README.txt as Notepad and `type` show it.
# Both give the copy's name with the blank before "(tidyline).txt" and every
# limit of the typed line; the page keeps what holds on Linux, and README.txt
# is plain ASCII (which every Notepad and every code page show alike) and
# holds nothing of Linux's own, nor pointers into the source tree.
#   tests/reference_check.sh man PAGE        (a file, plain or gzipped)
#   tests/reference_check.sh readme README.txt
set -eu
[ $# = 2 ] || { echo "usage: $0 man PAGE | readme README.txt" >&2; exit 2; }
kind=$1
file=$2
[ -f "$file" ] || { echo "$file: no such file"; exit 1; }
case "$kind" in
  man)
    unset MANOPT MANPATH MANSECT
    case "$file" in
      /*) ;;
      *) file=$PWD/$file ;;
    esac
    # As read on a terminal 80 columns wide (less the fonts: man shows none
    # but on a terminal), its words never cut in two.
    text=$(MANWIDTH=80 man --no-hyphenation --no-justification -l "$file" 2>/dev/null) ;;
  readme) text=$(tr -d '\r' <"$file") ;;
  *) echo "usage: $0 man PAGE | readme README.txt" >&2; exit 2 ;;
esac
[ -n "$text" ] || { echo "$file: renders as nothing"; exit 1; }
# Words as a reader reads them, whatever line each falls on.
flat=$(printf '%s\n' "$text" | tr -s ' \n' '  ')
failed=0
fail() { echo "$file: $*"; failed=1; }
holds() { # text that must be read
  case "$flat" in
    *"$1"*) ;;
    *) fail "does not read \"$1\"" ;;
  esac
}
lacks() { # text that must not be read
  case "$flat" in
    *"$1"*) fail "reads \"$1\"" ;;
  esac
}

# The copy's name, its blank kept wherever it is given.
holds "<name> (tidyline).txt"
holds "notes.txt notes (tidyline).txt"
lacks "by (tidyline).txt"
lacks "'(tidyline).txt'"
# Every limit of the typed line, on each system.
holds "Only the first 60 characters of the line count"
holds "Up to 1,000 more characters are then read and dropped"
holds "Of a line of more than 1,060 characters, the rest stays on standard input"
holds "pieces of up to 512 bytes: what lies beyond byte 1,536 stays"
holds "pieces of up to 128 UTF-16 units"
holds "what lies beyond character 1,152 stays"
holds "A path longer than 60 characters can't be dropped"
# The Windows user's own: starting it, stopping it.
holds "Double-click"
holds "From a batch file"
holds "Ctrl+C, Ctrl+Break or closing the window ends tidyline at once"
holds "Press Enter to close this window."

linux_only="ulimit -n 5|SIGTERM|FIFO|inode|/proc/partitions|\$ tidyline|\$ echo notes.txt"
case "$kind" in
  man)
    old_ifs=$IFS
    IFS='|'
    for word in $linux_only; do holds "$word"; done
    IFS=$old_ifs
    holds "doc/reliability.md" ;;
  readme)
    if [ "$(LC_ALL=C tr -d '\r\n -~' <"$file" | wc -c)" != 0 ]; then
      fail "holds bytes beyond printable ASCII (CR LF aside): $(printf '%s\n' "$text" |
        LC_ALL=C grep -n '[^ -~]' | head -n 3)"
    fi
    old_ifs=$IFS
    IFS='|'
    for word in $linux_only; do lacks "$word"; done
    IFS=$old_ifs
    ! printf '%s\n' "$text" | grep -qx 'On Linux' || fail "has a section headed On Linux"
    lacks ".md"
    lacks "SEE ALSO" ;;
esac
exit $failed
