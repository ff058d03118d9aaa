# Reads one JSON report of zuz-ovizivu from the file named and prints its figures as lines, for a
# test to compare with the plain reports: "cache\tNAME\tKEY\tFILES\tBYTES\tPARTIAL", the
# candidates as --list prints them, "total\tBYTES\tPARTIAL", "free\tBYTES or null" and the health
# rows as --health prints them. Fails on anything that does not follow the schema.
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    document = json.load(f)
assert document["report"] in ("scan", "health", "list"), document["report"]
for cache in document["caches"]:
    assert isinstance(cache["bytes"], int) and isinstance(cache["files"], int)
    assert isinstance(cache["partial"], bool)
    print(f"cache\t{cache['name']}\t{cache['key']}\t{cache['files']}\t{cache['bytes']}\t"
          f"{str(cache['partial']).lower()}")
    if document["report"] == "list":
        for c in cache["candidates"]:
            print(f"{cache['name']}\t{c['bytes']}\t{c['modified']}\t{c['path']}")
        assert sum(c["bytes"] for c in cache["candidates"]) == cache["bytes"]
        assert len(cache["candidates"]) == cache["files"]
    else:
        assert "candidates" not in cache
total = document["total"]
assert total["bytes"] == sum(c["bytes"] for c in document["caches"])
print(f"total\t{total['bytes']}\t{str(total['partial']).lower()}")
free = document["freeSpace"]
assert free is None or (isinstance(free, int) and free >= 0)
print(f"free\t{'null' if free is None else free}")
if document["report"] == "health":
    assert len(document["health"]) == 10
    for row in document["health"]:
        print(f"{row['name']}: {row['status']} - {row['detail']}")
else:
    assert "health" not in document
