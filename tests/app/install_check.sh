#!/usr/bin/env bash
# install_check.sh BUILD_DIR LIBDIR DESKTOP_ID BINDIR
# Installs the built tree under a temporary prefix and checks what a Linux desktop expects: the
# program and its window module (which the installed program must still find), the desktop
# entry, the hicolor icons, the AppStream component and the manual page, each valid by the
# desktop's own tools; then removes it all as the README says (uninstall.cmake) and checks that
# nothing is left, not even a folder. BINDIR is the configured CMAKE_INSTALL_FULL_BINDIR, which
# the desktop entry names.
set -euo pipefail
build=$1 libdir=$2 id=$3 bindir=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >/dev/null

program=$prefix/bin/zuz-ovizivu
expected=(
    "bin/zuz-ovizivu"
    "$libdir/zuz-ovizivu/zuz-ovizivu-window.so"
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/man/man1/zuz-ovizivu.1.gz"
    "share/doc/zuz-ovizivu/copyright"
    "share/doc/zuz-ovizivu/changelog.gz"
)
for size in 16 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x$size/apps/$id.png")
done
for file in "${expected[@]}"; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$program" ] || fail "the program is not executable"

# Each icon is a PNG of its folder's size (the width and height of its IHDR chunk).
for size in 16 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
    [ -f "$icon" ] || continue
    read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$icon")
    width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
    height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
    [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "$icon is ${width}x$height"
done

desktop=$prefix/share/applications/$id.desktop
if ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
    fail "desktop-file-validate: $out"
fi
# Absolute: a prefix whose bin/ is not on PATH still gets a working entry.
grep -qx "Exec=$bindir/zuz-ovizivu" "$desktop" || fail "the desktop entry does not start $bindir/zuz-ovizivu"
grep -qx "TryExec=$bindir/zuz-ovizivu" "$desktop" || fail "the desktop entry has no TryExec=$bindir/zuz-ovizivu"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
if ! out=$(appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" 2>&1); then
    fail "appstreamcli validate: $out"
fi
if out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/zuz-ovizivu.1.gz" 2>&1 >/dev/null) &&
    [ -z "$out" ]; then
    page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$prefix/share/man/man1/zuz-ovizivu.1.gz" 2>/dev/null)
    for heading in SYNOPSIS OPTIONS "WHAT MOVES" "PUT BACK" "EXIT STATUS"; do
        grep -q "^$heading" <<<"$page" || fail "the manual page has no $heading"
    done
    for word in --scan --health --list --json --clean --put-back --yes --help --version; do
        grep -q -- "$word" <<<"$page" || fail "the manual page does not mention $word"
    done
else
    fail "man --warnings: $out"
fi

# The installed program: the reports, the message without a display, and the window module
# found from the installed place (the window runs until stopped).
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$home"' EXIT
if ! report=$(env -i HOME="$home" PATH=/usr/bin:/bin "$program" --scan 2>/dev/null) ||
    [ "$(grep -c . <<<"$report")" -lt 3 ]; then
    fail "the installed --scan: $report"
fi
set +e
err=$(env -i HOME="$home" PATH=/usr/bin:/bin "$program" 2>&1 >/dev/null)
status=$?
[ $status -eq 1 ] && [ "$err" = "zuz-ovizivu: cannot open a window (no display); use --scan or --health" ] ||
    fail "without a display: status $status, $err"
set -e
# The window has loaded once the process maps its module from lib/ and the offscreen platform
# plugin; it is then stopped.
env -i HOME="$home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=offscreen \
    "$program" >/dev/null 2>"$home/window.err" &
window=$!
loaded=0
while kill -0 "$window" 2>/dev/null; do
    if grep -q "$prefix/$libdir/zuz-ovizivu/zuz-ovizivu-window.so" "/proc/$window/maps" 2>/dev/null &&
        grep -q 'libqoffscreen\.so' "/proc/$window/maps" 2>/dev/null; then
        loaded=1
        break
    fi
    sleep 0.01
done
kill "$window" 2>/dev/null || true
wait "$window" 2>/dev/null || true
[ $loaded -eq 1 ] || fail "the installed window did not load: $(cat "$home/window.err")"

# Without its module the program names every place it looked, the installed folder among them.
module=$prefix/$libdir/zuz-ovizivu/zuz-ovizivu-window.so
mv "$module" "$module.away"
set +e
err=$(env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen "$program" 2>&1 >/dev/null)
status=$?
set -e
mv "$module.away" "$module"
expected_error="zuz-ovizivu: cannot load the window: no such file: $prefix/bin/zuz-ovizivu-window.so, $module"
[ $status -eq 1 ] && [ "$err" = "$expected_error" ] ||
    fail "without the module: status $status, $err"

# Removal as the README says, and nothing is left: no file, no folder the install made.
[ -f "$build/install_manifest.txt" ] || fail "no install_manifest.txt"
if ! out=$(cmake -P "$build/uninstall.cmake" 2>&1); then
    fail "uninstall.cmake: $out"
fi
left=$(find "$prefix" -mindepth 1)
[ -z "$left" ] || fail "left after removal: $left"
# A folder that was there before stays, and so does a file put there since.
mkdir -p "$prefix/share/applications"
touch "$prefix/share/applications/other.desktop"
cmake --install "$build" --prefix "$prefix" >/dev/null
mkdir -p "$prefix/$libdir/zuz-ovizivu/extra"
cmake -P "$build/uninstall.cmake" >/dev/null
[ -f "$prefix/share/applications/other.desktop" ] || fail "the removal took another entry"
[ -d "$prefix/$libdir/zuz-ovizivu/extra" ] || fail "the removal took a folder made since"
[ ! -e "$prefix/bin" ] || fail "the removal left bin/"

[ $failures -eq 0 ] && echo "installed and removed: ${#expected[@]} files"
exit $((failures > 0))
