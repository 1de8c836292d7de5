#!/usr/bin/python3
"""Builds LatexSymbols.ttf: one glyph per field and axis label of the display view.

Each label ("ω [frame⁻¹]", "x [px]", "u/U", ...) is typeset once, from the
outlines of free serif fonts (italic for quantities, upright for units), into a
single glyph at a code point of the private-use area, so the window can draw a
whole typeset label as one character of one font.

    make_symbol_font.py OUTPUT.ttf

The output is deterministic: the same fonts give the same bytes.
"""

import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.misc.timeTools import timestampFromString
from fontTools.ttLib import TTFont

FONT_DIRS = ("/usr/share/fonts/truetype/noto", "/usr/share/fonts/truetype/dejavu")
SOURCES = {
    "italic": ("NotoSerif-Italic.ttf", "DejaVuSerif.ttf"),
    "upright": ("NotoSerif-Regular.ttf", "DejaVuSerif.ttf"),
}

# Code point -> label as runs of (style, text). The display view picks the code
# point by field (vorticity, U, the other velocity fields) or axis and by unit
# system: pixels and frames, metres and seconds, or nondimensional (L, U).
LABELS = {
    0xE000: [("italic", "ω"), ("upright", " [frame⁻¹]")],
    0xE001: [("italic", "ω"), ("upright", " [s⁻¹]")],
    0xE002: [("italic", "ω L"), ("upright", "/"), ("italic", "U")],
    0xE003: [("italic", "x"), ("upright", " [px]")],
    0xE004: [("italic", "y"), ("upright", " [px]")],
    0xE005: [("italic", "x"), ("upright", " [m]")],
    0xE006: [("italic", "y"), ("upright", " [m]")],
    0xE007: [("italic", "x"), ("upright", "/"), ("italic", "L")],
    0xE008: [("italic", "y"), ("upright", "/"), ("italic", "L")],
    0xE009: [("italic", "u"), ("upright", " [px/frame]")],
    0xE00A: [("italic", "v"), ("upright", " [px/frame]")],
    0xE00B: [("italic", "u"), ("upright", " [m/s]")],
    0xE00C: [("italic", "v"), ("upright", " [m/s]")],
    0xE00D: [("italic", "u"), ("upright", "/"), ("italic", "U")],
    0xE00E: [("italic", "v"), ("upright", "/"), ("italic", "U")],
}

UNITS_PER_EM = 2048
# Dear ImGui rasterises each glyph three times wider (horizontal oversampling) into an
# atlas whose width follows the total glyph area (1024 px at the window's sizes), and drops
# a glyph that does not fit. The labels are therefore set small enough that the widest
# one stays well inside: at most this advance, about 2.5 em of the line height.
MAX_ADVANCE = 7000


def find_font(names):
    for name in names:
        for folder in FONT_DIRS:
            path = os.path.join(folder, name)
            if os.path.exists(path):
                return path
    raise SystemExit("make_symbol_font: none of %s found under %s (install fonts-noto-core and "
                     "fonts-dejavu-core)" % (", ".join(names), ", ".join(FONT_DIRS)))


class Source:
    def __init__(self, path):
        self.font = TTFont(path)
        self.glyphs = self.font.getGlyphSet()
        self.cmap = self.font.getBestCmap()
        self.scale = UNITS_PER_EM / self.font["head"].unitsPerEm
        self.path = path

    def glyph_name(self, char):
        name = self.cmap.get(ord(char))
        if name is None:
            raise SystemExit("make_symbol_font: %s has no glyph for U+%04X" % (self.path, ord(char)))
        return name


def typeset(runs, sources, size=1.0):
    """Draws the runs side by side into one TrueType glyph, at size times the source fonts'
    size; returns (glyph, advance)."""
    pen = TTGlyphPen(None)
    x = 0.0
    for style, text in runs:
        source = sources[style]
        scale = source.scale * size
        for char in text:
            name = source.glyph_name(char)
            recording = DecomposingRecordingPen(source.glyphs)
            source.glyphs[name].draw(recording)
            recording.replay(TransformPen(pen, (scale, 0, 0, scale, x, 0)))
            x += source.glyphs[name].width * scale
    return pen.glyph(), int(round(x))


def build(output):
    sources = {style: Source(find_font(names)) for style, names in SOURCES.items()}
    upright = sources["upright"]

    order = [".notdef", "space"] + ["uni%04X" % cp for cp in sorted(LABELS)]
    glyphs = {".notdef": TTGlyphPen(None).glyph(), "space": TTGlyphPen(None).glyph()}
    advances = {".notdef": UNITS_PER_EM // 2,
                "space": int(round(upright.glyphs[upright.glyph_name(" ")].width * upright.scale))}
    # One size for every label, so that they match each other.
    widest = max(typeset(runs, sources)[1] for runs in LABELS.values())
    size = min(1.0, MAX_ADVANCE / widest)
    for cp, runs in sorted(LABELS.items()):
        glyphs["uni%04X" % cp], advances["uni%04X" % cp] = typeset(runs, sources, size)

    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x20: "space", **{cp: "uni%04X" % cp for cp in LABELS}})
    fb.setupGlyf(glyphs)
    glyf = fb.font["glyf"]
    metrics = {}
    for name in order:
        glyph = glyf[name]
        glyph.recalcBounds(glyf)
        metrics[name] = (advances[name], getattr(glyph, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    ascent = int(round(upright.font["hhea"].ascent * upright.scale))
    descent = int(round(upright.font["hhea"].descent * upright.scale))
    fb.setupHorizontalHeader(ascent=ascent, descent=descent)
    fb.setupNameTable({"familyName": "Morvalen Symbols", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=descent, usWinAscent=ascent,
                usWinDescent=-descent)
    fb.setupPost()
    # Fixed dates keep the build reproducible.
    fb.font["head"].created = fb.font["head"].modified = timestampFromString("Thu Jan  1 00:00:00 2026")
    fb.font.recalcTimestamp = False
    fb.save(output)


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: make_symbol_font.py OUTPUT.ttf")
    build(sys.argv[1])


if __name__ == "__main__":
    main()
