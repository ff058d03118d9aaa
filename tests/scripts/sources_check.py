"""sources_check.py CTEST BUILD_DIR SOURCE_DIR SELF

Every test of the tree must run from files inside the tree: the test user may not be able to reach
the source tree (a checkout under root's home), so a test whose command names a file of the source
tree fails there with "Permission denied". Lists ctest's tests but SELF (this check, which is given
the source tree to look for) and fails on each such argument. The install check runs
`cmake --install` as that user too, so the install scripts may not name the source tree either.
"""
import json
import os
import subprocess
import sys

ctest, build, source, self = sys.argv[1:5]
build = os.path.realpath(build) + os.sep
source = os.path.realpath(source) + os.sep
listing = json.loads(
    subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                   capture_output=True, text=True).stdout)
bad = []
for test in listing["tests"]:
    if test["name"] == self:
        continue
    for argument in test.get("command", []):
        for word in argument.split("="):
            if not word.startswith("/"):
                continue
            path = os.path.realpath(word) + os.sep
            if path.startswith(source) and not path.startswith(build):
                bad.append(f"{test['name']}: {argument}")
for folder, _, files in os.walk(build):
    if "cmake_install.cmake" not in files:
        continue
    with open(os.path.join(folder, "cmake_install.cmake")) as script:
        for number, line in enumerate(script, 1):
            if line.lstrip().startswith("#"):
                continue
            for word in line.replace('"', " ").split():
                path = os.path.realpath(word) + os.sep if word.startswith("/") else ""
                if path.startswith(source) and not path.startswith(build):
                    bad.append(f"{folder}/cmake_install.cmake:{number}: {word}")
for line in bad:
    print("names the source tree:", line)
print(f"{len(listing['tests'])} tests checked")
sys.exit(1 if bad else 0)
