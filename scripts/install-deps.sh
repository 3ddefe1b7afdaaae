#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need; only missing ones.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config tar
    clang libclang-rt-14-dev clang-format
    libenet-dev
    libwebsockets-dev libwebsockets-evlib-uv libuv1-dev
    libcurl4-openssl-dev libssl-dev zlib1g-dev libcrypt-dev
    libpugixml-dev
    liblua5.3-dev
    libmozjs-102-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    chromium
)

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
