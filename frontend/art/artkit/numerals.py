"""Numerals drawn as thick rounded strokes with the theme's text gradient: the large "1." to "3." of the
landing page's feature cards and the step numbers 1 to 5 of its user instructions.

Each digit is a centre line on a 100-unit-high grid with its own width, stroked 18 units wide, so the
images get the natural widths of their digits (a narrow 1, wider 2 to 5) as the pages expect.
"""
from . import palette as P
from .render import svg_document, svg_to_png, svg_to_webp

STROKE = 18
# digit: (centre line, width of the digit's box including the stroke)
DIGITS = {
    1: ("M9 26L31 9V91", 40),
    2: ("M10 31A22 22 0 0 1 54 31C54 47 42 57 10 91H56", 65),
    3: ("M12 9H52L31 42A25 25 0 1 1 10 81", 66),
    4: ("M44 91V9L9 66H60", 69),
    5: ("M52 9H18L14 45C20 40 27 38 33 38A26 26 0 1 1 10 82", 68),
}
# The feature cards' "1." is 84 pixels wide: its 1 has only a short flag so the point fits beside it.
FEATURE_ONE = ("M10 14L18 9V91", 27)


def _strokes(d, dx, dy, scale, paint):
    return (f'<path transform="translate({dx} {dy}) scale({scale})" d="{d}" fill="none" stroke="{paint}" '
            f'stroke-width="{STROKE}" stroke-linecap="round" stroke-linejoin="round"/>')


def feature_numeral(n, width, height=248):
    """ "n." in the gradient, filling the height of a feature card's picture with a soft shadow below."""
    d, w = FEATURE_ONE if n == 1 else DIGITS[n]
    scale = 2.0
    digit_w = w * scale
    dot_r, gap = (12, 2) if n == 1 else (14, 4)
    left = (width - digit_w - 2 * dot_r - gap) / 2
    top = (height - 100 * scale) / 2 - 8
    defs = (P.gradient("g", P.TEXT_PURPLE, P.TEXT_BLUE, 0, 0, 1, 1)
            + P.drop_shadow("s", 6, 8, P.BLUE, 0.25, -0.3, -0.3, 1.6, 1.6))
    body = (f'<g filter="url(#s)">{_strokes(d, left, top, scale, "url(#g)")}'
            f'<circle cx="{left + digit_w + gap + dot_r}" cy="{top + 100 * scale - dot_r}" r="{dot_r}" fill="{P.TEXT_BLUE}"/></g>')
    return svg_document(width, height, body, defs=defs)


def step_numeral(n, height=75):
    """A step number: the digit in the gradient, with a pale echo of itself offset behind it."""
    d, w = DIGITS[n]
    scale = (height - 10) / 100
    width = max(64, round(w * scale + 22))
    left = (width - w * scale) / 2 + 3
    defs = P.gradient("g", P.TEXT_PURPLE, P.TEXT_BLUE, 0, 0, 1, 1)
    body = (_strokes(d, left - 6, 9, scale, P.LINE) + _strokes(d, left, 1, scale, "url(#g)"))
    return svg_document(width, height, body, defs=defs), width


def make(public):
    for n, width in ((1, 84), (2, 207), (3, 207)):
        svg_to_png(feature_numeral(n, width), public / f"images/CoreFunction/features{n}.png", width, 248)
    for n in range(1, 6):
        height = 74 if n == 1 else 75
        svg, width = step_numeral(n, height)
        svg_to_webp(svg, public / f"images/guide/number/instructionsNum{n}.webp", width, height, lossless=True)
