#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libsqlite3-dev libssl-dev zlib1g-dev libxml2-dev
  libcairo2-dev libpango1.0-dev libpng-dev libjpeg-dev fontconfig fonts-noto-cjk fonts-dejavu-core
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  libzxing-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev duktape-dev
  liblitehtml-dev
  openssl python3
  clang libclang-rt-dev lld
)
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null
echo "install-deps: ${#PACKAGES[@]} packages present"
