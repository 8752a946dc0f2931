"""The two page fonts, cut from Debian's Noto Sans CJK SC (SIL Open Font License 1.1):
  "/fonts/SourceHanSansCN-Medium.ttf"  the text face (family SourceHanSans), from the Medium weight;
  "/fonts/alimamashuheiti.ttf"         the display face (family aliFont), from the Black weight.

Each is subset with fontTools to the characters of font-chars.txt (the text face also to every
character of the legal documents, which it renders), its PostScript outlines are turned into TrueType
quadratic outlines so the files are TrueType as their names say, and it is renamed: a modified version of
an OFL font may not carry the original's reserved or trademarked name, so the families are
"Zorbel Sans" and "Zorbel Display". The licence text goes into the font's licence field and beside the
files as OFL.txt.
"""
import os
import pathlib
import shutil

from fontTools import subset
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, newTable

from .render import WRITTEN

ART = pathlib.Path(__file__).resolve().parent.parent
NOTO = pathlib.Path("/usr/share/fonts/opentype/noto")
SC_INDEX = 2  # the faces of each collection run JP, KR, SC, TC, HK
LICENCE_SOURCE = pathlib.Path("/usr/share/doc/fonts-noto-cjk/copyright")
# Fixed build time for the fonts' head table, so the same inputs give the same bytes.
os.environ.setdefault("SOURCE_DATE_EPOCH", "1727481600")  # 2024-09-28

FONTS = [
    # (output, source weight, family, style, with the documents' characters)
    ("fonts/SourceHanSansCN-Medium.ttf", "Medium", "Zorbel Sans", "Medium", True),
    ("fonts/alimamashuheiti.ttf", "Black", "Zorbel Display", "Black", False),
]


def read_chars(path):
    text = path.read_text(encoding="utf-8")
    return {ch for line in text.splitlines() if not line.startswith("#") for ch in line}


def licence_text():
    """The OFL 1.1 text as Debian ships it in the package's copyright file (its "License: SIL-1.1" block)."""
    lines = LICENCE_SOURCE.read_text(encoding="utf-8").splitlines()
    start = lines.index("License: SIL-1.1", lines.index("License: SIL-1.1") + 1)
    body = []
    for line in lines[start + 1:]:
        if not line.startswith(" "):
            break
        body.append("" if line.strip() == "." else line[1:])
    return "\n".join(body).strip() + "\n"


def to_truetype(font):
    """Replaces the CFF table with glyf/loca: cubic curves become quadratic ones within 1 unit of 1000."""
    glyph_set = font.getGlyphSet()
    glyf = newTable("glyf")
    glyf.glyphOrder = font.getGlyphOrder()
    glyf.glyphs = {}
    for name in glyf.glyphOrder:
        pen = TTGlyphPen(glyph_set)
        glyph_set[name].draw(Cu2QuPen(pen, max_err=1.0, reverse_direction=True))
        glyf.glyphs[name] = pen.glyph()
    del font["CFF "]
    for tag in ("VORG",):
        if tag in font:
            del font[tag]
    font["glyf"] = glyf
    font["loca"] = newTable("loca")
    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for field in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                  "maxStackElements", "maxSizeOfInstructions", "maxComponentElements"):
        setattr(maxp, field, 0)
    maxp.maxZones = 1
    font["head"].glyphDataFormat = 0
    font["head"].indexToLocFormat = 0
    font["post"].formatType = 2.0
    font["post"].extraNames = []
    font["post"].mapping = {}
    font["post"].glyphOrder = None
    font.sfntVersion = "\x00\x01\x00\x00"


def rename(font, family, style, licence):
    name = font["name"]
    copyright_ = name.getDebugName(0)
    name.names = []
    full = f"{family} {style}"
    ps = f"{family.replace(' ', '')}-{style}"
    for nid, value in ((0, copyright_), (1, full), (2, "Regular"), (3, f"2.004;ZORBEL;{ps}"), (4, full),
                       (5, "Version 2.004; subset for the Zorbel front end"), (6, ps),
                       (10, "Subset of Noto Sans CJK SC for the Zorbel front end, with TrueType outlines."),
                       (13, licence), (14, "https://openfontlicense.org"), (16, family), (17, style)):
        name.setName(value, nid, 3, 1, 0x409)


def make_font(out, weight, family, style, chars, licence):
    ttc = TTCollection(str(NOTO / f"NotoSansCJK-{weight}.ttc"), lazy=False)
    font = ttc.fonts[SC_INDEX]
    options = subset.Options()
    options.layout_features = ["kern", "liga", "locl", "palt", "halt"]
    options.name_IDs = ["*"]
    options.name_languages = [0x409]
    options.notdef_outline = True
    options.hinting = False
    options.drop_tables += ["vhea", "vmtx", "VORG", "BASE", "DSIG"]
    sub = subset.Subsetter(options)
    sub.populate(unicodes=sorted(ord(c) for c in chars))
    sub.subset(font)
    to_truetype(font)
    rename(font, family, style, licence)
    out.parent.mkdir(parents=True, exist_ok=True)
    font.save(str(out), reorderTables=True)
    WRITTEN.append((out, "TTF", len(font.getGlyphOrder()), 0))


def make(public, documents):
    chars = read_chars(ART / "font-chars.txt")
    doc_chars = {ch for md in sorted(documents.glob("*.md")) for ch in md.read_text(encoding="utf-8")
                 if ch.isprintable()}
    licence = licence_text()
    for rel, weight, family, style, with_docs in FONTS:
        make_font(public / rel, weight, family, style, chars | doc_chars if with_docs else chars, licence)
    (public / "fonts/OFL.txt").write_text(
        "The fonts in this folder are subsets of Noto Sans CJK SC (Medium and Black),\n"
        "© 2014-2021 Adobe (http://www.adobe.com/), renamed \"Zorbel Sans\" and \"Zorbel Display\".\n"
        "Noto is a trademark of Google Inc. They are licensed under the SIL Open Font License 1.1:\n\n"
        + licence, encoding="utf-8")
    WRITTEN.append((public / "fonts/OFL.txt", "text", 0, 0))
