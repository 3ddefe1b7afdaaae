#!/usr/bin/env bash
# Installs what is missing, builds in Release, lays out build/run/ with the server, its
# server.xml and the demo resources, and starts the server there in the foreground.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}

echo "== installing missing packages"
bash scripts/install-deps.sh

echo "== Release build in build/"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$JOBS" --target VornServer

echo "== laying out build/run/"
mkdir -p build/run
cp build/Server/VornServer build/run/
# An edited server.xml or resource in build/run/ is kept.
[ -f build/run/server.xml ] || cp examples/server.xml build/run/server.xml
if [ -d examples/resources ]; then
    mkdir -p build/run/resources
    cp -rn examples/resources/. build/run/resources/
fi

echo "== starting the server (Ctrl+C or 'quit' to stop)"
cd build/run
exec ./VornServer "$@"
