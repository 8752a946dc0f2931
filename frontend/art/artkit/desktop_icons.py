"""The program's icon for the desktop: the window icon's logo (a rounded square in the product's blue with
a white Z, drawn in config/icon.cpp on a 32-pixel grid) at the six sizes of the icon theme, each a 32-bit
RGBA PNG, for the install step to place under share/icons/hicolor/<size>x<size>/apps/.
"""
from .render import run, svg_document, svg_to_png

# The sizes of the icon group, in its order.
SIZES = (32, 16, 24, 48, 64, 256)
NAME = "com.zorbel.win.app.png"

# The drawing of config/icon.cpp on its 32-unit grid (pixel (x, y) there is the unit square from (x, y)
# to (x + 1, y + 1) here): corners of radius 7, bars of three rows at rows 7 and 22 from column 8 to 23,
# and a diagonal from the top bar's right end to the bottom bar's left end, as one outline so that it
# stays clean at every size.
LOGO = ('<rect width="32" height="32" rx="7.5" fill="#3b5bdb"/>'
        '<path d="M8 7H24V10L12 22H24V25H8V22L20 10H8Z" fill="#fff"/>')


def make(out_dir):
    for size in SIZES:
        out = out_dir / f"{size}x{size}" / NAME
        svg_to_png(svg_document(size, size, LOGO, view="0 0 32 32"), out, size, size, final=False)
        # As render.recompress_png, but always 32 bits a pixel (PNG32), whatever colours an image holds.
        run("/usr/bin/convert", out, "-strip", "-define", "png:exclude-chunks=date,time", "-define",
            "png:compression-level=9", "-define", "png:compression-filter=5", "-define",
            "png:compression-strategy=1", f"PNG32:{out}")
