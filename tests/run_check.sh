#!/usr/bin/env bash
# ./run on systems with and without Debian's package tools: it looks up the
# commands the build needs, installs with apt-get only where there is one
# (as root) and only what is missing, and otherwise names what is missing.
# ./run and tools/ensure-packages are copied into a scratch tree and run with
# a PATH of their own, where cmake, g++, make, dpkg-query, apt-get and id are
# stand-ins that write down how they were called.
#
# Usage: run_check.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source_dir=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/tree/tools" "$scratch/base"
cp "$source_dir/run" "$scratch/tree/"
cp "$source_dir/tools/ensure-packages" "$scratch/tree/tools/"
# What the two scripts and the stand-ins use besides the stand-ins.
for tool in bash dirname grep mkdir chmod basename ln; do ln -s "$(command -v "$tool")" "$scratch/base/$tool"; done
log=$scratch/calls
failures=0

# The stand-ins, in $scratch/stand-ins, linked into a case's PATH as it
# chooses. cmake makes a "tool" that says how it was started.
stand_ins=$scratch/stand-ins
mkdir -p "$stand_ins"
cat >"$stand_ins/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >>"$CALLS"
if [ "$1" = --build ]; then
  mkdir -p build/release
  printf '#!/usr/bin/env bash\necho "tool ran with: $*"\n' >build/release/tidyline
  chmod +x build/release/tidyline
fi
EOF
printf '#!/usr/bin/env bash\necho "$(basename "$0") $*" >>"$CALLS"\n' >"$stand_ins/g++"
cp "$stand_ins/g++" "$stand_ins/make"
# id -u: the user the case runs as.
printf '#!/usr/bin/env bash\necho "$RUN_AS"\n' >"$stand_ins/id"
# dpkg-query knows of no package at all: the commands that are there came
# from elsewhere.
printf '#!/usr/bin/env bash\necho "dpkg-query $*" >>"$CALLS"\nexit 1\n' >"$stand_ins/dpkg-query"
# apt-get install puts the stand-in of each package's command in place.
cat >"$stand_ins/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$CALLS"
[ "$1" = install ] || exit 0
for package in "$@"; do
  [ -e "$STAND_INS/$package" ] && ln -s "$STAND_INS/$package" "$CASE_BIN/$package"
done
exit 0
EOF
chmod +x "$stand_ins"/*

# Runs ./run in the scratch tree, as user $2, with the stand-ins named in $3
# on the PATH; checks its status against $4, that its output holds each of
# the patterns in $5 (separated by |), and that the calls it made, one a
# line, are $6 (the calls to g++ and make aside, which are none).
check() { # case, user, stand-ins, status, output, calls
  local bin=$scratch/bin-${1// /-} status=0 output calls
  rm -rf "$bin" "$scratch/tree/build"
  : >"$log"
  mkdir -p "$bin"
  for tool in $3 id; do ln -s "$stand_ins/$tool" "$bin/$tool"; done
  output=$(cd "$scratch" && env -i PATH="$bin:$scratch/base" CALLS="$log" STAND_INS="$stand_ins" \
    CASE_BIN="$bin" RUN_AS="$2" "$scratch/tree/run" notes.txt 2>&1) || status=$?
  calls=$({ grep -v -e '^g++ ' -e '^make ' "$log" || true; } | sed 's/ -qq//g; s/ -y//g' | paste -sd ';')
  local fault=
  [ "$status" = "$4" ] || fault+=" status $status, not $4;"
  local pattern
  IFS='|' read -ra patterns <<<"$5"
  for pattern in "${patterns[@]}"; do
    grep -qF -- "$pattern" <<<"$output" || fault+=" no \"$pattern\" in what it said;"
  done
  grep -qi debian <<<"$output" && [[ "$3" != *apt-get* ]] &&
    fault+=" it spoke of Debian on a system without apt-get;"
  [ "$calls" = "$6" ] || fault+=" calls \"$calls\", not \"$6\";"
  if [ -n "$fault" ]; then
    echo "FAILED: $1:$fault"
    sed 's/^/  | /' <<<"$output"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

built="cmake --preset release;cmake --build --preset release"
# A system without Debian's package tools, everything there: as another
# user and as root, the build and the tool run, and no package is asked of.
check "no dpkg, all there" 1000 "cmake g++ make" 0 "tool ran with: notes.txt" "$built"
check "no dpkg, all there, root" 0 "cmake g++ make" 0 "tool ran with: notes.txt" "$built"
# A command missing there: named, for the system's own package manager.
check "no dpkg, make missing, root" 0 "cmake g++" 1 \
  "./run: missing make|system's package manager" ""
check "no dpkg, cmake and g++ missing" 1000 "make" 1 "./run: missing cmake g++" ""
# Debian with every command there, though dpkg-query knows none of them:
# nothing asked of dpkg, nothing installed.
check "debian, all there" 0 "cmake g++ make dpkg-query apt-get" 0 "tool ran with: notes.txt" \
  "$built"
# Debian with make missing: as root, make alone installed, then the build;
# as another user, make named with the line that installs it.
check "debian, make missing, root" 0 "cmake g++ dpkg-query apt-get" 0 \
  "installing make with apt-get|tool ran with: notes.txt" \
  "dpkg-query -W -f=\${Status} make;apt-get update;apt-get install --no-install-recommends make;$built"
check "debian, make missing" 1000 "cmake g++ dpkg-query apt-get" 1 \
  "needed and missing: make|tools/ensure-packages make" "dpkg-query -W -f=\${Status} make"
[ "$failures" = 0 ]
