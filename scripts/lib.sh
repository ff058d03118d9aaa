# Shared by scripts/run and scripts/test: installs what is missing and builds.
# shellcheck shell=bash

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building and running the program needs (scripts/run): one package a line. The window
# needs a platform plugin for each kind of session: X11 (qt6-qpa-plugins) and Wayland.
run_packages=(
    cmake
    ninja-build
    g++
    pkg-config
    qt6-base-dev
    libgl-dev
    qt6-qpa-plugins
    qt6-wayland
)
# What the test suite needs on top, in every stage that runs it (test, macos-profile, asan, tsan):
# GoogleTest and Google Benchmark; xvfb, xauth and xdotool for the real-display window test;
# trash-cli to read the Trash back; e2fsprogs (chattr), procps, util-linux and passwd (useradd,
# runuser) for the privileged fixtures; desktop-file-utils, appstream and man-db check the
# installed files; python3 reads ctest's results, and pip (with setuptools and wheel to build a
# wheel offline), clang, golang-go, ccache with gcc, and npm fill real caches for the cache tests;
# dbus-daemon, dbus-bin, at-spi2-core and python3-dbus give the real-display tests an AT-SPI bus
# and a reader.
test_packages=(
    clang
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    xvfb
    xauth
    xdotool
    trash-cli
    e2fsprogs
    procps
    util-linux
    passwd
    desktop-file-utils
    appstream
    man-db
    python3
    python3-pip
    python3-setuptools
    python3-wheel
    dbus-daemon
    dbus-bin
    at-spi2-core
    python3-dbus
    golang-go
    ccache
    gcc
)
# Any npm serves the npm cache test: Debian's, or one that came with Node.js.
command -v npm >/dev/null 2>&1 || test_packages+=(npm)
# The asan and fuzz stages: clang's libFuzzer and sanitizer runtimes.
sanitizer_packages=(
    clang
    libclang-rt-14-dev
)
# The mac stage: file reads the linked programs' architectures; npm installs the zig toolchain
# (any npm serves: Debian's, or one that came with Node.js).
mac_packages=(
    file
)
command -v npm >/dev/null 2>&1 || mac_packages+=(npm)
# The package stage (scripts/package and scripts/package-check): dpkg-shlibdeps (dpkg-dev) and
# fakeroot build the .deb, lintian checks it, debootstrap makes the throw-away root it is
# installed in.
package_packages=(
    dpkg-dev
    fakeroot
    file
    lintian
    debootstrap
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        return 127
    fi
}

# packages_for SET...: the packages of each SET: run, or a stage of scripts/test.
packages_for() {
    local set
    for set in "$@"; do
        case $set in
        run) printf '%s\n' "${run_packages[@]}" ;;
        test | macos-profile | tsan) printf '%s\n' "${run_packages[@]}" "${test_packages[@]}" ;;
        asan) printf '%s\n' "${run_packages[@]}" "${test_packages[@]}" "${sanitizer_packages[@]}" ;;
        fuzz) printf '%s\n' "${run_packages[@]}" "${sanitizer_packages[@]}" ;;
        # bench/run compares the scan with gdu's, and the cleanup with gio's (libglib2.0-bin)
        # and trash-cli's.
        bench) printf '%s\n' "${run_packages[@]}" "${test_packages[@]}" gdu libglib2.0-bin ;;
        mac) printf '%s\n' "${mac_packages[@]}" ;;
        package) printf '%s\n' "${run_packages[@]}" "${package_packages[@]}" ;;
        *) echo "scripts/lib.sh: no package set '$set'" >&2; return 1 ;;
        esac
    done
}

# install_missing SET...: installs what is missing of the packages of each SET (packages_for).
# Without root and without sudo it names them and fails.
install_missing() {
    local wanted=() missing=() p
    mapfile -t wanted < <(packages_for "$@" | sort -u)
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
        echo "$0: these packages are missing: ${missing[*]}" >&2
        echo "$0: install them as root: apt-get install ${missing[*]}" >&2
        return 1
    fi
    echo "Installing: ${missing[*]}" >&2
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# install_pnpm DIR: pnpm from the npm registry into DIR, exactly the version and hash locked in
# scripts/pnpm, for the pnpm store test (which skips without it); reinstalled when the lock
# changes. Without npm, or when the registry cannot be reached, it says so and the test skips.
install_pnpm() {
    local dir=$1
    if cmp -s "$repo/scripts/pnpm/package-lock.json" "$dir/package-lock.json" &&
        [ -x "$dir/node_modules/.bin/pnpm" ]; then
        return 0
    fi
    command -v npm >/dev/null 2>&1 || { echo "$0: no npm, so no pnpm: its store test skips" >&2; return 0; }
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$repo/scripts/pnpm/package.json" "$repo/scripts/pnpm/package-lock.json" "$dir/"
    # npm ci installs exactly the locked version and refuses a tarball whose hash differs.
    (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null) ||
        echo "$0: pnpm could not be installed: its store test skips" >&2
}

# build DIR [cmake options...]
build() {
    local dir=$1
    shift
    cmake -S "$repo" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --parallel "${ZUZ_BUILD_JOBS:-$(nproc)}"
}

# as_owner CMD...: runs CMD as the owner of the checkout when root runs it in someone else's
# checkout (say under sudo), so that nothing the build writes into the checkout becomes root's;
# otherwise as the caller.
as_owner() {
    local owner
    owner=$(stat -c %U "$repo")
    if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %u "$repo")" -ne 0 ] && [ "$owner" != UNKNOWN ]; then
        runuser -u "$owner" -- "$@"
    else
        "$@"
    fi
}

# build_as_owner DIR [cmake options...]: build, as the owner of the checkout (as_owner).
build_as_owner() {
    as_owner env ZUZ_BUILD_JOBS="${ZUZ_BUILD_JOBS:-}" bash -c \
        'source "$1/scripts/lib.sh" && shift && build "$@"' _ "$repo" "$@"
}
