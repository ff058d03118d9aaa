# Shared by scripts/run and scripts/test: installs what is missing and builds.
# shellcheck shell=bash

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building and running the program needs (scripts/run): one package a line.
run_packages=(
    cmake
    ninja-build
    g++
    pkg-config
    qt6-base-dev
    libgl-dev
    qt6-qpa-plugins
)
# What the tests, benchmarks and fuzzers need on top (scripts/test, bench/run): one a line.
# clang and libclang-rt-14-dev give the libFuzzer and sanitizer runtimes of the fuzz build;
# desktop-file-utils, appstream and man-db check the installed files; pip (with setuptools and
# wheel to build a wheel offline) and clang fill real caches for the cache tests; dbus-daemon,
# dbus-bin, at-spi2-core and python3-dbus give the real-display tests an AT-SPI bus and a reader.
test_packages=(
    clang
    libclang-rt-14-dev
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    xvfb
    xauth
    x11-utils
    xdotool
    imagemagick
    trash-cli
    e2fsprogs
    procps
    util-linux
    passwd
    desktop-file-utils
    appstream
    man-db
    file
    python3
    python3-pip
    python3-setuptools
    python3-wheel
    dbus-daemon
    dbus-bin
    at-spi2-core
    python3-dbus
)
# npm installs the zig toolchain of the mac stage; any npm serves (Debian's, or one that came with
# Node.js).
command -v npm >/dev/null 2>&1 || test_packages+=(npm)

packages=("${run_packages[@]}" "${test_packages[@]}")

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_missing [run]: installs what is missing of every package, or of the run set only.
install_missing() {
    local wanted=("${packages[@]}") missing=()
    [ "${1:-}" = run ] && wanted=("${run_packages[@]}")
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# build DIR [cmake options...]
build() {
    local dir=$1
    shift
    cmake -S "$repo" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --parallel "${ZUZ_BUILD_JOBS:-$(nproc)}"
}
