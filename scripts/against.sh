#!/usr/bin/env bash
# Runs the black-box suite of the default build (build/) against another
# program: the one a preset of cmake/targets.txt builds, which it builds
# first, or any program named by its path. It builds the default build too,
# runs exactly the suite's cases (label `suite`: the other tests ignore
# TEN_EXE), under the qemu-user command of the program's target where that
# is another machine's, and fails when no case ran.
#   scripts/against.sh aarch64-musl
#   scripts/against.sh /bin/true      (fails: it writes no line)
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
. scripts/targets.sh

what=${1:?usage: scripts/against.sh PRESET|PROGRAM}
if [[ $what == */* ]]; then
    program=$(realpath "$what")
else
    if [ -z "${target_toolchain[$what]:-}" ]; then
        echo "against: no target $what in cmake/targets.txt" >&2
        exit 2
    fi
    cmake --preset "$what" >/dev/null
    cmake --build --preset "$what"
    program=$PWD/build/$what/ten
    [ "${target_os[$what]}" != wasi ] || program+=.wasm
fi
if ! emulator=$(runner_of "$program") || [ "$emulator" = wine ]; then
    echo "against: $program is not a Linux or WASI program of a target in cmake/targets.txt" >&2
    exit 2
fi
cmake -B build >/dev/null
cmake --build build
echo "== the suite against $program${emulator:+ under $emulator}"
TEN_EXE=$program TEN_EMULATOR=$emulator ctest --test-dir build -L suite --no-tests=error \
    --output-on-failure --parallel "$(nproc)"
