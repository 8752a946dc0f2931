"""The two large backgrounds: the landing page's (2160 x 1350, behind all its sections) and the sign-in
layout's left column (1706 x 1800, behind the logo and the slogan).

Both stay light so the pages' navy text and gradient headlines read on them: soft radial glows in the
theme's blue and violet over white and lavender. The sign-in background adds, in its lower half, a quiet
picture of the product at work (a transcript card, a waveform and an answer card) with lines in place of
words, so it needs no translation.
"""
from . import palette as P
from .render import svg_document, svg_to_webp


def glow(gid, colour, opacity):
    return (f'<radialGradient id="{gid}"><stop offset="0" stop-color="{colour}" stop-opacity="{opacity}"/>'
            f'<stop offset="1" stop-color="{colour}" stop-opacity="0"/></radialGradient>')


def home():
    w, h = 2160, 1350
    defs = ('<linearGradient id="base" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#F3F1FF"/>'
            '<stop offset="0.55" stop-color="#FBFBFF"/><stop offset="1" stop-color="#FFFFFF"/></linearGradient>'
            + glow("violet", P.PURPLE, 0.22) + glow("blue", P.BLUE, 0.18) + glow("lilac", P.LILAC, 0.20))
    dots = "".join(f'<circle cx="{x}" cy="{y}" r="2.2" fill="{P.VIOLET}" opacity="0.10"/>'
                   for x in range(60, w, 60) for y in range(60, 560, 60) if (x * 7 + y * 3) % 11 < 6)
    body = (f'<rect width="{w}" height="{h}" fill="url(#base)"/>'
            f'<g>{dots}</g>'
            '<ellipse cx="260" cy="120" rx="760" ry="560" fill="url(#violet)"/>'
            '<ellipse cx="1960" cy="220" rx="820" ry="600" fill="url(#blue)"/>'
            '<ellipse cx="1080" cy="760" rx="1100" ry="420" fill="url(#lilac)"/>'
            f'<path d="M0 980C420 880 760 1060 1120 980S1820 860 2160 940" fill="none" stroke="{P.LINE}" '
            'stroke-width="3"/>'
            f'<path d="M0 1040C480 950 820 1120 1180 1040S1860 930 2160 1010" fill="none" stroke="{P.LINE}" '
            'stroke-width="2" opacity="0.7"/>')
    return svg_document(w, h, body, defs=defs)


def _lines(x, y, widths, colour, step=34, thick=14):
    return "".join(f'<rect x="{x}" y="{y + i * step}" width="{wd}" height="{thick}" rx="{thick / 2}" '
                   f'fill="{colour}"/>' for i, wd in enumerate(widths))


def login():
    w, h = 1706, 1800
    defs = ('<linearGradient id="base" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#F5F3FF"/>'
            '<stop offset="1" stop-color="#ECEBFF"/></linearGradient>'
            + glow("violet", P.PURPLE, 0.20) + glow("blue", P.BLUE, 0.16)
            + P.gradient("accent", P.BLUE, P.PURPLE, 0, 0, 1, 0)
            + P.drop_shadow("soft", 18, 18, P.BLUE, 0.12, -0.1, -0.1, 1.2, 1.3))
    bars = "".join(
        f'<rect x="{430 + i * 26}" y="{1110 - hgt / 2}" width="14" height="{hgt}" rx="7" fill="url(#accent)" '
        f'opacity="{0.55 + 0.45 * (hgt / 120):.2f}"/>'
        for i, hgt in enumerate([24, 40, 70, 110, 84, 52, 96, 120, 74, 40, 62, 100, 80, 46, 28, 56, 88, 60, 34, 22]))
    card = 'fill="#fff" fill-opacity="0.92" stroke="#E5E6FF" stroke-width="3"'
    body = (f'<rect width="{w}" height="{h}" fill="url(#base)"/>'
            '<ellipse cx="1500" cy="260" rx="760" ry="620" fill="url(#violet)"/>'
            '<ellipse cx="180" cy="1500" rx="820" ry="700" fill="url(#blue)"/>'
            f'<circle cx="1480" cy="1540" r="300" fill="none" stroke="{P.LINE}" stroke-width="3"/>'
            f'<circle cx="1480" cy="1540" r="220" fill="none" stroke="{P.LINE}" stroke-width="3"/>'
            '<g filter="url(#soft)">'
            # transcript card with the live waveform
            f'<rect x="300" y="980" width="660" height="330" rx="36" {card}/>'
            '<circle cx="360" cy="1040" r="22" fill="#EBEBFF"/><circle cx="360" cy="1040" r="9" fill="#6E56CF"/>'
            + _lines(400, 1026, [220], "#D4D1E2", thick=16) + bars
            + _lines(340, 1200, [560, 470, 300], "#E3E1F0")
            # answer card
            + f'<rect x="820" y="1250" width="640" height="380" rx="36" {card}/>'
            '<rect x="860" y="1292" width="120" height="36" rx="18" fill="url(#accent)"/>'
            + _lines(860, 1362, [540, 500, 560, 420, 480, 260], "#E3E1F0")
            + '</g>'
            f'<path d="M1300 1000l10 24 24 10-24 10-10 24-10-24-24-10 24-10z" fill="{P.LILAC}"/>'
            f'<path d="M240 1400l7 16 16 7-16 7-7 16-7-16-16-7 16-7z" fill="{P.VIOLET}" opacity="0.6"/>')
    return svg_document(w, h, body, defs=defs)


def make(public, assets):
    svg_to_webp(home(), public / "images/home-background.webp", 2160, 1350, quality=90)
    svg_to_webp(login(), assets / "login_background.webp", 1706, 1800, quality=90)
