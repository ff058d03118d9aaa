# The candidates of the cache rules, found by a walk of their own: arguments are the home, then
# "KIND:NAME:ROOT" per target (KIND ae, xcode or pip; ROOT relative to the home). Prints what
# `zuz-ovizivu --list` should: one line per candidate, then each cache's total line, per target
# in the order given; the candidates of a target sorted by path.
import os
import re
import stat
import sys
import time
import urllib.parse

DIRECTORIES = {
    "ae": [rb"[0-9]+(\.[0-9]+){1,3}", rb"Disk Cache - .*\.noindex", rb"[0-9a-fA-F]{2}"],
    "xcode": [rb"[0-9A-Z]+"],
    "pip": [rb"[0-9a-f]{2}"] * 3 + [rb"[0-9a-f]{50}|[0-9a-f]{56}"],
}
FILES = {"ae": (4, b".aecache"), "xcode": (2, b".pcm"), "pip": (5, b".whl")}

home = os.fsencode(sys.argv[1])
cutoff = time.time() - 7 * 86400
uid = os.getuid()
device = os.lstat(home).st_dev


def trusted(st):
    return (stat.S_ISDIR(st.st_mode) and st.st_uid == uid and st.st_dev == device
            and (st.st_mode & 0o022 == 0 or st.st_mode & stat.S_ISVTX))


def walk(kind, directory, depth, found):
    for entry in os.scandir(directory):
        name = entry.name
        if name.startswith(b"."):
            continue
        st = os.lstat(entry.path)
        rules = DIRECTORIES[kind]
        if stat.S_ISDIR(st.st_mode):
            if depth < len(rules) and re.fullmatch(rules[depth], name, re.DOTALL) and trusted(st):
                walk(kind, entry.path, depth + 1, found)
            continue
        files_depth, suffix = FILES[kind]
        if (depth + 1 == files_depth and name.endswith(suffix) and stat.S_ISREG(st.st_mode)
                and st.st_uid == uid and st.st_dev == device and st.st_nlink == 1
                and st.st_blocks > 0 and st.st_mtime < cutoff):
            found.append((entry.path, st.st_blocks * 512, int(st.st_mtime)))


out = sys.stdout.buffer
for target in sys.argv[2:]:
    kind, name, root = target.split(":", 2)
    root_path = os.path.join(home, os.fsencode(root))
    found = []
    if os.path.isdir(root_path):
        walk(kind, root_path, 0, found)
    found.sort()
    for path, size, modified in found:
        when = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(modified))
        quoted = urllib.parse.quote(path, safe="/-._~")
        out.write(f"{name}\t{size}\t{when}\t{quoted}\n".encode())
    out.write(f"{name}\t{sum(f[1] for f in found)}\ttotal\t{len(found)} files\n".encode())
