# Shared by scripts/run and scripts/test: installs what is missing and builds.
# shellcheck shell=bash

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# clang and libclang-rt-14-dev give the libFuzzer and sanitizer runtimes of the fuzz build.
# pip (with setuptools and wheel to build a wheel offline) and clang fill real caches for the
# cache tests.
packages=(
    cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev libgl-dev xvfb xauth x11-utils xdotool imagemagick trash-cli
    e2fsprogs procps util-linux passwd
    python3-pip python3-setuptools python3-wheel
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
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
