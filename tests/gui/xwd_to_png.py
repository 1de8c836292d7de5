#!/usr/bin/env python3
"""Turns a 24-bit TrueColor X window dump (xwd -root) into a PNG, optionally cropped:
xwd_to_png.py in.xwd out.png [x y width height]"""
import struct
import sys
import zlib


def main():
    data = open(sys.argv[1], 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel not in (24, 32):
        sys.exit('only TrueColor dumps of 24 or 32 bits per pixel are handled')
    step = bits_per_pixel // 8
    pixels = data[header_size + 12 * ncolors:]
    x0, y0, w, h = 0, 0, width, height
    if len(sys.argv) == 7:
        x0, y0, w, h = (int(v) for v in sys.argv[3:7])
    rows = []
    for y in range(y0, y0 + h):
        line = pixels[y * bytes_per_line + step * x0:y * bytes_per_line + step * (x0 + w)]
        rgb = bytearray(3 * w)
        if byte_order == 0:  # least significant byte first: B G R (X)
            rgb[0::3] = line[2::step]
            rgb[1::3] = line[1::step]
            rgb[2::3] = line[0::step]
        else:  # (X) R G B
            first = step - 3
            rgb[0::3] = line[first::step]
            rgb[1::3] = line[first + 1::step]
            rgb[2::3] = line[first + 2::step]
        rows.append(b'\0' + bytes(rgb))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)

    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(b''.join(rows), 6)) + chunk(b'IEND', b'')
    open(sys.argv[2], 'wb').write(png)


if __name__ == '__main__':
    main()
