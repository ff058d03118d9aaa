# The application icon: an icns container holding every size macOS asks for, 16 to 1024 pixels
# with the Retina (@2x) images, each a PNG of its size.
import struct
import sys

expected = {"icp4": 16, "ic11": 32, "icp5": 32, "ic12": 64, "ic07": 128, "ic13": 256,
            "ic08": 256, "ic14": 512, "ic09": 512, "ic10": 1024}
data = open(sys.argv[1], "rb").read()
if data[:4] != b"icns" or struct.unpack(">I", data[4:8])[0] != len(data):
    sys.exit("not an icns file of its stated length")
found = {}
at = 8
while at < len(data):
    kind = data[at:at + 4].decode("ascii", "replace")
    length = struct.unpack(">I", data[at + 4:at + 8])[0]
    image = data[at + 8:at + length]
    if length < 8 or not image.startswith(b"\x89PNG\r\n\x1a\n") or image[12:16] != b"IHDR":
        sys.exit(f"{kind}: not a PNG image")
    width, height = struct.unpack(">II", image[16:24])
    found[kind] = (width, height)
    at += length
for kind, pixels in expected.items():
    if found.get(kind) != (pixels, pixels):
        sys.exit(f"{kind}: {found.get(kind)}, expected {pixels}x{pixels}")
