"""The artwork's colours and type faces, taken from the front end's widget theme so pictures and pages match.

The theme is light (white surfaces, deep navy text) with a blue-to-violet gradient as its accent; every
picture uses only these values, so a change of the theme's accent is a change here.
"""

NAVY = "#170F49"        # theme font-color-1: headings, dark glyphs
VIOLET = "#6E56CF"      # theme font-color-2: accents, selected states
LILAC = "#AF86E2"       # theme font-color-3
SLATE = "#6F6C90"       # theme font-color-4: body text
MUTED = "#958EC1"       # secondary text of the landing page
BLUE = "#3C49DE"        # gradient end (blue side)
PURPLE = "#B34DFA"      # gradient start (violet side)
TEXT_BLUE = "#3348DB"   # text gradient, blue side
TEXT_PURPLE = "#B560F2" # text gradient, violet side
MIST = "#F7F7FF"        # demo box and feature band background
PALE = "#EFF1FF"        # carousel cards
LINE = "#E5E6FF"        # borders
BUBBLE = "#EBEBFF"      # interviewer question bubbles
CIRCLE_LINE = "#9399CB" # outlined circles of the slogan row
WHITE = "#FFFFFF"
INK = "#0E0A2E"         # near-black for code panels and the video's dark frame

# Faces installed by fonts-noto-cjk(-extra); every SVG names them so renders do not depend on the desktop's defaults.
SANS = "Noto Sans CJK SC"
SANS_MEDIUM = "Noto Sans CJK SC Medium"
SANS_BLACK = "Noto Sans CJK SC Black"
MONO = "Noto Sans Mono CJK SC"


def gradient(gid, a=BLUE, b=PURPLE, x1=0, y1=0, x2=1, y2=1):
    """A linear gradient definition from colour a to b along the given bounding-box vector."""
    return (f'<linearGradient id="{gid}" x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}">'
            f'<stop offset="0" stop-color="{a}"/><stop offset="1" stop-color="{b}"/></linearGradient>')


def drop_shadow(fid, blur, dy, colour, opacity, x=-0.2, y=-0.2, w=1.4, h=1.4):
    """A drop-shadow filter. librsvg has no feDropShadow, so the shadow is the blurred alpha, offset,
    tinted and merged under the source graphic; x, y, w, h give the filter region as box fractions."""
    return (f'<filter id="{fid}" x="{x:.0%}" y="{y:.0%}" width="{w:.0%}" height="{h:.0%}">'
            f'<feGaussianBlur in="SourceAlpha" stdDeviation="{blur}"/><feOffset dy="{dy}" result="blur"/>'
            f'<feFlood flood-color="{colour}" flood-opacity="{opacity}"/><feComposite in2="blur" operator="in"/>'
            '<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>')
