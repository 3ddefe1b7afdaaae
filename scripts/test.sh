#!/usr/bin/env bash
# Installs what is missing, checks that every source file follows .clang-format, builds, and runs
# the whole test suite with ctest: the Release build, the AddressSanitizer/UndefinedBehaviorSanitizer
# build, and a short run of every fuzz target (FUZZ_SECONDS each, clang's libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

echo "== installing missing packages"
bash scripts/install-deps.sh

echo "== formatting (the repository's .clang-format)"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h'
else
    find include src Server tools tests bench \( -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 clang-format --dry-run -Werror

echo "== Release build in build/"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$JOBS"
echo "== Release tests"
ctest --test-dir build --output-on-failure -j "$JOBS"

echo "== Sanitize build in build-sanitize/"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Sanitize >/dev/null
cmake --build build-sanitize -j "$JOBS"
echo "== Sanitize tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$JOBS"

echo "== fuzz build in build-fuzz/ (clang)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DVORN_FUZZ=ON -DVORN_TESTS=OFF \
    -DVORN_FUZZ_SECONDS="$FUZZ_SECONDS" >/dev/null
cmake --build build-fuzz -j "$JOBS"
echo "== fuzz runs, ${FUZZ_SECONDS}s each"
ctest --test-dir build-fuzz --output-on-failure -L fuzz
