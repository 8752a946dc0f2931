"""The four benefit pictures of the landing page (153 x 153): a pale disc with one gradient symbol each.

In order: instant answers (a chat bubble with a spark), a prepared answer plan (a checklist), more offers
(an offer letter with a star) and growth (a rising bar chart). The page's catalog texts name the benefits;
the pictures only illustrate them.
"""
from . import palette as P
from .render import svg_document, svg_to_png

DEFS = (P.gradient("g", P.TEXT_BLUE, P.TEXT_PURPLE, 0, 1, 1, 0)
        + P.drop_shadow("s", 5, 6, P.BLUE, 0.22))

CARD = '<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="#fff" stroke="#E5E6FF" stroke-width="3"/>'

SYMBOLS = [
    # instant answers
    ('<path d="M40 46h74a14 14 0 0 1 14 14v38a14 14 0 0 1-14 14H78l-24 18v-18H40a14 14 0 0 1-14-14V60'
     'a14 14 0 0 1 14-14z" fill="url(#g)"/>'
     '<path d="M81 56L64 82h14l-6 22 19-30H77z" fill="#fff" stroke="#fff" stroke-width="2" stroke-linejoin="round"/>'),
    # answer plan
    (CARD.format(x=38, y=30, w=78, h=96, r=14)
     + '<path d="M52 56l7 7 12-13M52 82l7 7 12-13M52 108l7 7 12-13" fill="none" stroke="url(#g)" stroke-width="7" '
       'stroke-linecap="round" stroke-linejoin="round"/>'
     '<path d="M80 58h22M80 84h22M80 110h14" stroke="#AF86E2" stroke-width="7" stroke-linecap="round"/>'),
    # offer letter
    ('<rect x="28" y="52" width="98" height="70" rx="12" fill="url(#g)"/>'
     '<path d="M30 58l47 34 47-34" fill="none" stroke="#fff" stroke-width="6" stroke-linejoin="round"/>'
     '<circle cx="112" cy="48" r="22" fill="#fff" stroke="#E5E6FF" stroke-width="3"/>'
     '<path d="M112 34l4.3 8.8 9.7 1.4-7 6.8 1.7 9.6-8.7-4.6-8.7 4.6 1.7-9.6-7-6.8 9.7-1.4z" fill="#B560F2"/>'),
    # growth
    ('<rect x="32" y="92" width="20" height="34" rx="6" fill="#AF86E2"/>'
     '<rect x="62" y="74" width="20" height="52" rx="6" fill="url(#g)"/>'
     '<rect x="92" y="56" width="20" height="70" rx="6" fill="url(#g)"/>'
     '<path d="M30 78L62 52l18 12 38-36" fill="none" stroke="#3348DB" stroke-width="7" stroke-linecap="round" '
     'stroke-linejoin="round"/><path d="M102 26h18v18" fill="none" stroke="#3348DB" stroke-width="7" '
     'stroke-linecap="round" stroke-linejoin="round"/>'),
]


def picture(symbol):
    body = (f'<circle cx="76.5" cy="76.5" r="74" fill="{P.PALE}"/>'
            '<circle cx="128" cy="26" r="8" fill="#E5E6FF"/><circle cx="22" cy="124" r="5" fill="#E5E6FF"/>'
            f'<g filter="url(#s)">{symbol}</g>')
    return svg_document(153, 153, body, defs=DEFS)


def make(public):
    for n, symbol in enumerate(SYMBOLS, 1):
        svg_to_png(picture(symbol), public / f"images/GetSomething/boast{n}.png", 153, 153)
