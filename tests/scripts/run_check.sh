#!/usr/bin/env bash
# run_check.sh SCRIPTS_DIR
# scripts/run in a checkout of the test user's, against fake cmake and dpkg-query: run by root
# (as under sudo) it leaves no root-owned file in the checkout and still runs the program as
# root; run by the user without sudo, with packages missing, it names them and exits 1.
# Needs root and $ZUZ_TEST_USER.
set -euo pipefail
scripts=$1
if [ "$(id -u)" -ne 0 ] || ! id -u "${ZUZ_TEST_USER:-}" >/dev/null 2>&1; then
    echo "[  SKIPPED ] needs root and \$ZUZ_TEST_USER"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

checkout=$work/checkout
mkdir -p "$checkout/scripts"
cp "$scripts/run" "$scripts/lib.sh" "$checkout/scripts/"
chown -R "$ZUZ_TEST_USER": "$checkout"

# Only these tools are on the PATH: no sudo, and fakes of the building ones. The fake cmake
# makes a cache file and a program that prints who runs it.
bin=$work/bin
mkdir -p "$bin"
for tool in bash dirname id grep sort stat runuser env mkdir touch cat chmod nproc; do
    ln -s "$(command -v "$tool")" "$bin/$tool"
done
cat >"$bin/cmake" <<'FAKE'
#!/bin/bash
if [ "$1" = --build ]; then
    mkdir -p "$2/app"
    printf '#!/bin/bash\necho "program run by $(id -u) with $*"\n' >"$2/app/zuz-ovizivu"
    chmod 755 "$2/app/zuz-ovizivu"
else
    while [ "$1" != -B ]; do shift; done
    mkdir -p "$2"
    touch "$2/CMakeCache.txt"
fi
FAKE
printf '#!/bin/bash\necho "install ok installed"\n' >"$bin/dpkg-query"
chmod 755 "$bin/cmake" "$bin/dpkg-query"

# Root, as under sudo.
out=$(env -i PATH="$bin" SUDO_USER="$ZUZ_TEST_USER" bash "$checkout/scripts/run" --scan 2>&1) ||
    fail "run by root: $out"
[ "$out" = "program run by 0 with --scan" ] || fail "run by root printed: $out"
root_owned=$(find "$checkout" -user 0)
[ -z "$root_owned" ] || fail "root-owned in the checkout: $root_owned"
[ -f "$checkout/build/CMakeCache.txt" ] || fail "no build in the checkout"

# The user, without sudo, with every package missing.
printf '#!/bin/bash\necho "deinstall ok config-files"\n' >"$bin/dpkg-query"
set +e
out=$(runuser -u "$ZUZ_TEST_USER" -- env -i PATH="$bin" bash "$checkout/scripts/run" --scan 2>&1)
status=$?
set -e
[ $status -eq 1 ] || fail "without sudo: status $status"
grep -q "install them as root: apt-get install .*qt6-base-dev" <<<"$out" ||
    fail "without sudo, the packages are not named: $out"
grep -q "qt6-wayland" <<<"$out" || fail "qt6-wayland is not among the run packages: $out"
grep -q "program run by" <<<"$out" && fail "the program ran without its packages: $out"

[ $failures -eq 0 ] && echo "scripts/run checked"
exit $((failures > 0))
