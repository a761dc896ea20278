#!/usr/bin/env python3
"""Writes the interface's icon font (qml/control/iconfont.ttf): a few line glyphs in the
private-use area, drawn as straight-edged polygons. Standard library only."""
import math
import struct
import sys

UPM = 1024
ADVANCE = 1024
T = 96  # stroke thickness


def bar(x1, y1, x2, y2, t=T):
    """A stroke from (x1, y1) to (x2, y2) as a clockwise rectangle (y up)."""
    dx, dy = x2 - x1, y2 - y1
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * t / 2, dx / length * t / 2
    ex, ey = dx / length * t / 2, dy / length * t / 2
    pts = [(x1 - ex + nx, y1 - ey + ny), (x2 + ex + nx, y2 + ey + ny),
           (x2 + ex - nx, y2 + ey - ny), (x1 - ex - nx, y1 - ey - ny)]
    return clockwise(pts)


def disc(cx, cy, r, n=24):
    return clockwise([(cx + r * math.cos(2 * math.pi * i / n), cy + r * math.sin(2 * math.pi * i / n))
                      for i in range(n)])


def box(x1, y1, x2, y2, t=T):
    """A square outline as four strokes."""
    return [bar(x1, y1, x2, y1, t), bar(x2, y1, x2, y2, t), bar(x2, y2, x1, y2, t), bar(x1, y2, x1, y1, t)]


def clockwise(pts):
    area = sum(pts[i][0] * pts[(i + 1) % len(pts)][1] - pts[(i + 1) % len(pts)][0] * pts[i][1]
               for i in range(len(pts)))
    pts = [(int(round(x)), int(round(y))) for x, y in pts]
    return pts if area < 0 else list(reversed(pts))


GLYPHS = {
    0xE632: [bar(400, 780, 660, 512), bar(660, 512, 400, 244)],                  # arrow right
    0xE640: [bar(220, 500, 420, 300), bar(420, 300, 820, 720)],                  # check mark
    0xE630: [bar(260, 640, 512, 384), bar(512, 384, 764, 640)],                  # arrow down
    0xE631: [bar(260, 384, 512, 640), bar(512, 640, 764, 384)],                  # arrow up
    0xE65D: box(240, 200, 784, 744, 72),                                         # full screen
    0xE65E: [bar(260, 220, 764, 724, 72), bar(764, 220, 260, 724, 72)],          # close
    0xE65C: [bar(240, 472, 784, 472, 72)],                                       # minimise
    0xE68D: [disc(512, 472, 300)],                                               # zoom (mac)
    0xE68E: [disc(512, 472, 300)],                                               # minimise (mac)
    0xE68C: [disc(512, 472, 300)],                                               # close (mac)
    0xE68A: [bar(260, 472, 764, 472, 64)],                                       # minimise (windows)
    0xE68B: [bar(270, 230, 754, 714, 64), bar(754, 230, 270, 714, 64)],          # close (windows)
    0xE687: [bar(300, 260, 724, 684), bar(724, 260, 300, 684)],                  # cancel
    0xE685: [bar(512, 200, 512, 744), bar(240, 472, 784, 472)],                  # add
}


def glyph_data(contours):
    if not contours:
        return b""
    xs = [p[0] for c in contours for p in c]
    ys = [p[1] for c in contours for p in c]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    points = [p for c in contours for p in c]
    out += bytes([0x01] * len(points))  # on-curve, word coordinates
    px = py = 0
    for x, _ in points:
        out += struct.pack(">h", x - px)
        px = x
    for _, y in points:
        out += struct.pack(">h", y - py)
        py = y
    if len(out) % 2:
        out += b"\0"
    return out


def checksum(data):
    data += b"\0" * ((4 - len(data) % 4) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def name_table(family):
    records = [(1, family), (2, "Regular"), (3, family + " Regular"), (4, family), (5, "Version 1.0"),
               (6, family)]
    strings = b""
    entries = b""
    for name_id, text in records:
        raw = text.encode("utf-16-be")
        entries += struct.pack(">HHHHHH", 3, 1, 0x409, name_id, len(raw), len(strings))
        strings += raw
    header = struct.pack(">HHH", 0, len(records), 6 + 12 * len(records))
    return header + entries + strings


def cmap_table(codes):
    # Format 4 with one segment per code point and the closing 0xFFFF segment.
    segs = [(c, c, i + 1) for i, c in enumerate(codes)] + [(0xFFFF, 0xFFFF, 0)]
    n = len(segs)
    search = 2 ** int(math.log2(n)) * 2
    sub = struct.pack(">HHHHHHH", 4, 0, 0, n * 2, search, int(math.log2(search // 2)), n * 2 - search)
    sub += b"".join(struct.pack(">H", e) for _, e, _ in segs) + struct.pack(">H", 0)
    sub += b"".join(struct.pack(">H", s) for s, _, _ in segs)
    sub += b"".join(struct.pack(">H", ((g - s) if g else 1) & 0xFFFF) for s, _, g in segs)
    sub += b"".join(struct.pack(">H", 0) for _ in segs)
    sub = sub[:2] + struct.pack(">H", len(sub)) + sub[4:]
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def build(family):
    codes = sorted(GLYPHS)
    glyphs = [b""] + [glyph_data(GLYPHS[c]) for c in codes]  # glyph 0 is .notdef (empty)
    loca, glyf = [], b""
    for g in glyphs:
        loca.append(len(glyf))
        glyf += g
    loca.append(len(glyf))
    xs = [p[0] for c in codes for cont in GLYPHS[c] for p in cont]
    ys = [p[1] for c in codes for cont in GLYPHS[c] for p in cont]
    ascent, descent = 896, -128
    tables = {
        b"head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B, UPM,
                             0, 0, min(xs), min(ys), max(xs), max(ys), 0, 8, 2, 1, 0),
        b"hhea": struct.pack(">IhhhHhhhhhhhhhhhH", 0x00010000, ascent, descent, 0, ADVANCE, 0, 0, max(xs),
                             1, 0, 0, 0, 0, 0, 0, 0, len(glyphs)),
        b"maxp": struct.pack(">IHHHHHHHHHHHHHH", 0x00010000, len(glyphs), 64, 8, 0, 0, 2, 0, 0, 0, 0, 0,
                             0, 0, 0),
        b"OS/2": struct.pack(">HhHHHhhhhhhhhhhh10sIIIIIHHHhhhHHII", 4, ADVANCE, 400, 5, 0, 512, 512, 0, 0,
                             512, 512, 0, 0, 50, 250, 0, b"\0" * 10, 0, 0, 0, 0, 0, 0x40, codes[0],
                             codes[-1], ascent, descent, 0, ascent, -descent, 1, 0) + struct.pack(">hhHHH", 0, 0, 0, 0, 0),
        b"hmtx": b"".join(struct.pack(">Hh", ADVANCE, 0) for _ in glyphs),
        b"cmap": cmap_table(codes),
        b"loca": b"".join(struct.pack(">I", o) for o in loca),
        b"glyf": glyf,
        b"name": name_table(family),
        b"post": struct.pack(">IIhhIIIII", 0x00030000, 0, -75, 50, 0, 0, 0, 0, 0),
    }
    tags = sorted(tables)
    n = len(tags)
    search = 2 ** int(math.log2(n)) * 16
    font = struct.pack(">IHHHH", 0x00010000, n, search, int(math.log2(search // 16)), n * 16 - search)
    offset = 12 + 16 * n
    directory, body = b"", b""
    for tag in tags:
        data = tables[tag]
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * ((4 - len(data) % 4) % 4)
    font += directory + body
    adjustment = (0xB1B0AFBA - checksum(font)) & 0xFFFFFFFF
    head_offset = offset + sum(len(tables[t]) + (4 - len(tables[t]) % 4) % 4 for t in tags[:tags.index(b"head")])
    font = font[:head_offset + 8] + struct.pack(">I", adjustment) + font[head_offset + 12:]
    return font


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "iconfont.ttf"
    with open(out, "wb") as f:
        f.write(build("salvora-iconfont"))
