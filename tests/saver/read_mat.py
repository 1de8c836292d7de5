"""Independent reader for the saver's MAT-files.

Prints one JSON object: "elements", the file's top-level data elements in order with their
variable name and whether each is zlib-compressed (read from the raw MAT 5 structure), and
"variables", each variable as scipy.io.loadmat returns it (dtype, shape, nested values, where
values[i][j][k] is MATLAB's element (i+1, j+1, k+1)).
"""
import json
import struct
import sys
import zlib

import scipy.io

MI_MATRIX = 14
MI_COMPRESSED = 15


def matrix_name(element):
    """Name of an uncompressed miMATRIX element (tag included)."""
    offset = 8
    # array flags and dimensions: regular elements, padded to 8 bytes
    for _ in range(2):
        _, size = struct.unpack_from("<II", element, offset)
        offset += 8 + ((size + 7) // 8) * 8
    first, second = struct.unpack_from("<II", element, offset)
    if first >> 16:  # small data element: size in the upper half, data in the tag
        size = first >> 16
        return element[offset + 4:offset + 4 + size].decode("ascii")
    return element[offset + 8:offset + 8 + second].decode("ascii")


def top_level_elements(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[126:128] != b"IM":
        raise SystemExit("not a little-endian MAT 5 file")
    elements = []
    offset = 128
    while offset + 8 <= len(data):
        data_type, size = struct.unpack_from("<II", data, offset)
        body = data[offset + 8:offset + 8 + size]
        if data_type == MI_COMPRESSED:
            inner = zlib.decompress(body)
            elements.append({"name": matrix_name(inner), "compressed": True})
            offset += 8 + size
        elif data_type == MI_MATRIX:
            elements.append({"name": matrix_name(data[offset:offset + 8 + size]), "compressed": False})
            offset += 8 + ((size + 7) // 8) * 8
        else:
            raise SystemExit("unexpected top-level element type %d" % data_type)
    return elements


def main():
    path = sys.argv[1]
    contents = scipy.io.loadmat(path)
    variables = {}
    for name, value in contents.items():
        if name.startswith("__"):
            continue
        variables[name] = {"dtype": str(value.dtype), "shape": list(value.shape), "values": value.tolist()}
    json.dump({"elements": top_level_elements(path), "variables": variables}, sys.stdout)


if __name__ == "__main__":
    main()
