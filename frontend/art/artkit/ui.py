"""Small SVG drawing vocabulary for the mock product screens of the guide pictures and the demo video:
text, pills, buttons, fields, cards, level meters, the window frame and the call-out ring.

Every function returns SVG text in the caller's coordinates; nothing here knows a language or a step.
"""
from . import palette as P
from .render import esc


def text(x, y, s, size=20, fill=P.NAVY, weight=400, anchor="start", family=P.SANS, extra=""):
    return (f'<text x="{x}" y="{y}" font-family="{family}" font-size="{size}" font-weight="{weight}" '
            f'fill="{fill}" text-anchor="{anchor}" {extra}>{esc(s)}</text>')


def lines(x, y, rows, size=18, fill=P.SLATE, step=None, weight=400, family=P.SANS):
    """Several text lines, one per element of rows, step pixels apart (1.6 x size by default)."""
    step = step or round(size * 1.6)
    return "".join(text(x, y + i * step, r, size, fill, weight, family=family) for i, r in enumerate(rows))


def rect(x, y, w, h, r=12, fill="#fff", stroke=None, sw=2, extra=""):
    s = f' stroke="{stroke}" stroke-width="{sw}"' if stroke else ""
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="{fill}"{s} {extra}/>'


def skeleton(x, y, widths, step=30, thick=12, fill="#E7E5F3"):
    """Grey bars standing for text that the picture does not need to spell out."""
    return "".join(rect(x, y + i * step, wd, thick, thick / 2, fill) for i, wd in enumerate(widths))


def button(x, y, w, h, label, size=20, primary=True):
    if primary:
        return rect(x, y, w, h, h / 2, "url(#accent)") + text(x + w / 2, y + h / 2 + size * 0.36, label, size,
                                                               "#fff", 700, "middle")
    return (rect(x, y, w, h, h / 2, "#fff", P.LINE, 3)
            + text(x + w / 2, y + h / 2 + size * 0.36, label, size, P.VIOLET, 500, "middle"))


def field(x, y, w, h, value, placeholder=False, size=20, right=None, masked=0):
    """A pill text field holding value (or, with masked, that many password dots) and an optional button."""
    out = rect(x, y, w, h, h / 2, "#fff", P.LINE, 2) + text(x + 28, y + h / 2 + size * 0.36, value, size,
                                                           "#A9A6C4" if placeholder else P.NAVY)
    out += "".join(f'<circle cx="{x + 34 + i * 18}" cy="{y + h / 2}" r="5" fill="{P.NAVY}"/>' for i in range(masked))
    if right:
        bw = len(right) * size + 64
        out += (f'<path d="M{x + w - bw} {y}h{bw - h / 2}a{h / 2} {h / 2} 0 0 1 0 {h}h-{bw - h / 2}z" '
                f'fill="#464AE0"/>' + text(x + w - bw / 2 + 4, y + h / 2 + size * 0.36, right, size, "#fff", 500,
                                          "middle"))
    return out


def label(x, y, s, size=16):
    return text(x, y, s, size, P.SLATE, 500)


def meter(x, y, w, level, bars=24, h=28):
    """A volume meter: rounded bars, the first `level` share of them lit in the accent gradient."""
    gap = w / bars
    out = ""
    for i in range(bars):
        lit = i < round(level * bars)
        bh = h * (0.45 + 0.55 * ((i * 37) % 11) / 10)
        out += rect(x + i * gap, y + (h - bh) / 2, gap * 0.55, bh, gap * 0.27, "url(#accentv)" if lit else "#E3E1F0")
    return out


def wave(x, y, heights, w=10, gap=8, fill="url(#accentv)"):
    return "".join(rect(x + i * (w + gap), y - hh / 2, w, hh, w / 2, fill) for i, hh in enumerate(heights))


def check(x, y, size=22, colour=P.VIOLET):
    return (f'<circle cx="{x}" cy="{y}" r="{size / 2}" fill="{colour}"/>'
            f'<path d="M{x - size * 0.22} {y}l{size * 0.15} {size * 0.16} {size * 0.28}-{size * 0.3}" fill="none" '
            f'stroke="#fff" stroke-width="{size * 0.12}" stroke-linecap="round" stroke-linejoin="round"/>')


def bubble(x, y, w, rows, size=17, fill=P.BUBBLE, colour=P.SLATE, step=None):
    step = step or round(size * 1.65)
    h = 26 + len(rows) * step
    return rect(x, y, w, h, 16, fill) + lines(x + 20, y + 14 + size, rows, size, colour, step), h


def window(w, h, title, tile_fn, body, overlay=""):
    """An application window of the desktop client: title bar with the edition's mark, name and window
    controls; the body is clipped to the window, the overlay (call-outs) is not."""
    bar = 58
    tile, tile_defs = tile_fn()
    return (rect(0, 0, w, h, 22, "#fff", P.LINE, 2, 'filter="url(#shadow)"')
            + f'<path d="M0 22a22 22 0 0 1 22-22h{w - 44}a22 22 0 0 1 22 22v{bar - 22}H0z" fill="#FBFAFF"/>'
            + f'<path d="M0 {bar}H{w}" stroke="{P.LINE}" stroke-width="2"/>'
            + f'<g transform="translate(22 15) scale(0.0547)">{tile}</g>'
            + text(64, 37, title, 19, P.NAVY, 700)
            + f'<path d="M{w - 150} 29h16M{w - 96} 21h14v14h-14zM{w - 44} 22l13 13m0-13l-13 13" fill="none" '
              f'stroke="{P.SLATE}" stroke-width="2.4" stroke-linecap="round"/>'
            + f'<clipPath id="winclip"><rect width="{w}" height="{h - bar}" rx="0"/>'
            + f'<path d="M0 0H{w}V{h - bar - 22}a22 22 0 0 1-22 22H22a22 22 0 0 1-22-22z"/></clipPath>'
            + f'<g transform="translate(0 {bar})"><g clip-path="url(#winclip)">{body}</g>{overlay}</g>'), tile_defs


def callout(x, y, w, h, n):
    """A dashed gradient ring around the part of the screen a step is about, with the step's number."""
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="22" fill="none" stroke="url(#accent)" '
            'stroke-width="4" stroke-dasharray="14 10"/>'
            f'<circle cx="{x + w}" cy="{y}" r="24" fill="url(#accent)"/>'
            + text(x + w, y + 9, str(n), 26, "#fff", 700, "middle"))


DEFS = (P.gradient("accent", P.BLUE, P.PURPLE, 0, 0, 1, 0) + P.gradient("accentv", P.PURPLE, P.BLUE, 0, 0, 0, 1)
        + '<linearGradient id="backdrop" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#ECEEFF"/>'
          '<stop offset="1" stop-color="#F6EEFF"/></linearGradient>'
        + '<linearGradient id="entry" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#A09AF1"/>'
          '<stop offset="1" stop-color="#C5A2F7"/></linearGradient>'
        + P.drop_shadow("shadow", 16, 14, P.BLUE, 0.14, -0.1, -0.1, 1.2, 1.3))
