#!/usr/bin/env python3
"""Writes a report template of photographs, to open in the viewer by hand or from a bench.

Each page holds a small logo (the same picture on every page) and PER_PAGE photographs of their own,
W x H pixels, as PNG: colours running across and down over a checkerboard, each picture's own. The defaults make ten pages of three 1600 x 1200 pictures (some 23 MB of pixels a
page once decoded). Standard library only. Run from anywhere:
    python3 scripts/make-photo-report.py [OUT.xml] [--pages N] [--per-page N] [--size WxH]
"""
import argparse
import binascii
import struct
import sys
import zlib


def png(w, h, seed):
    # Colours running across and down, over a checkerboard of 32-pixel squares; rows made whole.
    red = bytes((x * 255 // w + seed * 37) & 0xFF for x in range(w))
    blue = [bytes(60 + 120 * (((x >> 5) + parity + seed) & 1) for x in range(w)) for parity in (0, 1)]
    rows = []
    for y in range(h):
        row = bytearray(3 * w)
        row[0::3] = red
        row[1::3] = bytes([(y * 255 // h + seed * 91) & 0xFF]) * w
        row[2::3] = blue[(y >> 5) & 1]
        rows.append(b"\x00" + bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


def picture_view(name, top, height, data):
    # The picture as the template stores it: its class's name, then the file's bytes, in hex.
    prop = binascii.hexlify(b"\x0aTPNGObject" + data).decode().upper()
    return ('<TrepPictureView Name="%s" Left="0" Top="%d" Width="440" Height="%d" Picture.PropData="%s"/>'
            % (name, top, height, prop))


def template(pages, per_page, w, h):
    logo = png(200, 60, 999)
    out = ['<?xml version="1.0" encoding="utf-8"?><TrepReport Name="Photos" ScriptLanguage="PascalScript">']
    page_height = 40 + per_page * 330
    for p in range(1, pages + 1):
        out.append('<TrepReportPage Name="Page%d" PaperWidth="210" PaperHeight="%d" PaperSize="256" LeftMargin="10" '
                   'RightMargin="10" TopMargin="10" BottomMargin="10"><TrepReportTitle Name="Title%d" Left="0" Top="0" '
                   'Width="700" Height="%d">' % (p, max(297, page_height * 254 // 960 + 20), p, page_height))
        out.append(picture_view("Logo%d" % p, 0, 30, logo))
        for i in range(per_page):
            out.append(picture_view("Photo%d_%d" % (p, i), 40 + i * 330, 320, png(w, h, p * 10 + i)))
        out.append("</TrepReportTitle></TrepReportPage>")
    out.append("</TrepReport>")
    return "".join(out)


def main():
    a = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    a.add_argument("out", nargs="?", default="photos.xml")
    a.add_argument("--pages", type=int, default=10)
    a.add_argument("--per-page", type=int, default=3)
    a.add_argument("--size", default="1600x1200")
    args = a.parse_args()
    w, h = (int(v) for v in args.size.lower().split("x"))
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(template(args.pages, args.per_page, w, h))
    return 0


if __name__ == "__main__":
    sys.exit(main())
