#!/bin/sh
# User-space instructions of one run of ten and of each reference program,
# counted by valgrind: exact and repeatable, unlike times.
# usage: bench/instructions.sh BUILD_DIR   (a build configured with -DTEN_BUILD_BENCHMARKS=ON)
set -eu
build=${1:?usage: $0 BUILD_DIR}
# callgrind writes its profile, which only the total is read from, here.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
count() {
    valgrind --tool=callgrind --callgrind-out-file="$scratch/out" "$@" 2>&1 >/dev/null </dev/null |
        sed -n 's/.*Collected : *//p'
}
printf '| program | instructions |\n|---|---|\n'
for p in "$build/ten" "$build/bench/ten_empty" "$build/bench/ten_bare"; do
    if [ -x "$p" ]; then printf '| %s | %s |\n' "${p##*/}" "$(count "$p")"; fi
done
printf '| /bin/true | %s |\n' "$(count /bin/true)"
printf '| /bin/echo 10 | %s |\n' "$(count /bin/echo 10)"
