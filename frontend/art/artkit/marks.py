"""Brand marks and small glyphs: the two editions' logos and application icons, the neutral marks that
stand where the footers and the external sign-in button show other services, the carousel's quotation
mark and the download arrow.

All of them are drawn on a 512-unit grid and scaled by the renderer, so one drawing serves every size.
The third-party services are represented by generic symbols (a speech bubble, a play button, a picture
frame, a globe), never by those services' own logos.
"""
from . import palette as P
from .render import svg_document, svg_to_png, svg_to_webp

GRID = 512


def _doc(body, defs=""):
    return svg_document(GRID, GRID, body, defs=defs)


def zorbel_tile(rx=112):
    """The Chinese edition's mark: a white speech bubble holding a gradient Z on a gradient tile."""
    defs = P.gradient("tile", P.BLUE, P.PURPLE) + P.gradient("z", P.TEXT_BLUE, P.TEXT_PURPLE, 0, 0, 1, 0)
    body = (f'<rect width="512" height="512" rx="{rx}" fill="url(#tile)"/>'
            '<path d="M136 112h240a44 44 0 0 1 44 44v148a44 44 0 0 1-44 44H252l-78 60v-60h-38a44 44 0 0 1-44-44V156'
            'a44 44 0 0 1 44-44z" fill="#fff"/>'
            '<path d="M194 176h124L194 284h124" fill="none" stroke="url(#z)" stroke-width="38" '
            'stroke-linecap="round" stroke-linejoin="round"/>')
    return body, defs


def quillet_tile(rx=112):
    """The international edition's mark: a white Q whose tail is a quill, on the same gradient tile."""
    defs = P.gradient("tile", P.BLUE, P.PURPLE)
    body = (f'<rect width="512" height="512" rx="{rx}" fill="url(#tile)"/>'
            '<circle cx="240" cy="236" r="118" fill="none" stroke="#fff" stroke-width="46"/>'
            '<path d="M250 250C330 270 404 340 430 440C350 430 280 370 250 250z" fill="#fff"/>'
            '<path d="M272 282L420 432" stroke="url(#tile)" stroke-width="12" stroke-linecap="round"/>')
    return body, defs


def app_icon(tile):
    """An application icon: the tile inset from the canvas edge with a soft drop shadow, as desktop icons are."""
    body, defs = tile(rx=104)
    defs += P.drop_shadow("shadow", 14, 10, P.NAVY, 0.28)
    return f'<g transform="translate(40 32) scale(0.84375)" filter="url(#shadow)">{body}</g>', defs


def round_mark(glyph, fill=P.NAVY):
    """A footer mark: a white symbol on a filled disc."""
    defs = P.gradient("disc", P.BLUE, P.PURPLE)
    return f'<circle cx="256" cy="256" r="256" fill="{fill}"/>{glyph}', defs


BUBBLE_GLYPH = ('<path d="M150 150h212a40 40 0 0 1 40 40v112a40 40 0 0 1-40 40H258l-70 54v-54h-38a40 40 0 0 1-40-40V190'
                'a40 40 0 0 1 40-40z" fill="#fff"/>'
                '<path d="M170 210h172M170 262h112" stroke="{c}" stroke-width="26" stroke-linecap="round"/>')
PLAY_GLYPH = ('<rect x="112" y="150" width="288" height="212" rx="56" fill="none" stroke="#fff" stroke-width="30"/>'
              '<path d="M228 206l86 50-86 50z" fill="#fff" stroke="#fff" stroke-width="18" stroke-linejoin="round"/>')
PICTURE_GLYPH = ('<rect x="120" y="136" width="272" height="240" rx="48" fill="none" stroke="#fff" stroke-width="30"/>'
                 '<path d="M150 338l72-84 52 58 34-36 56 62z" fill="#fff" stroke="#fff" stroke-width="12" '
                 'stroke-linejoin="round"/><circle cx="320" cy="204" r="26" fill="#fff"/>')
PEOPLE_GLYPH = ('<circle cx="214" cy="196" r="50" fill="#fff"/><path d="M110 366c0-64 46-108 104-108s104 44 104 108z" '
                'fill="#fff"/><circle cx="326" cy="206" r="40" fill="#fff" opacity="0.75"/>'
                '<path d="M300 268c12-4 22-6 32-6 50 0 82 38 82 104h-72c0-40-14-74-42-98z" fill="#fff" opacity="0.75"/>')


def globe_mark():
    """Stands for an external account on the sign-up-with-account button: a globe in the theme's blue."""
    stroke = f'fill="none" stroke="{P.BLUE}" stroke-width="34" stroke-linecap="round"'
    body = (f'<circle cx="256" cy="256" r="190" {stroke}/>'
            f'<ellipse cx="256" cy="256" rx="84" ry="190" {stroke}/>'
            f'<path d="M76 196h360M76 316h360" {stroke}/>')
    return body, ""


def quote_mark():
    """The carousel cards' opening quotation mark, 49 x 43 in the pages: two gradient drops."""
    defs = P.gradient("q", P.TEXT_BLUE, P.TEXT_PURPLE, 0, 0, 1, 1)
    drop = ('<path d="M{x} 268a92 92 0 1 1 184 0c0 96-60 170-150 196l-14-40c52-22 82-58 88-104'
            'a92 92 0 0 1-108-52z" fill="url(#q)"/>')
    # Drawn as closing marks and turned half round, which gives the opening form.
    return f'<g transform="rotate(180 235 320)">{drop.format(x=16)}{drop.format(x=270)}</g>', defs


def download_arrow():
    """The arrow of the download button, 18 x 20 in the pages, in the button's text colour."""
    body = (f'<path d="M256 40v300M126 214l130 130 130-130M76 472h360" fill="none" stroke="{P.VIOLET}" '
            'stroke-width="64" stroke-linecap="round" stroke-linejoin="round"/>')
    return body, ""


def make(public, assets):
    """Writes every mark at the sizes and paths the pages use."""
    for name, tile, size in (("zorbel", zorbel_tile, 512), ("quillet", quillet_tile, 1024)):
        body, defs = tile()
        svg_to_png(_doc(body, defs), public / f"images/{name}-logo.png", size, size)
        body, defs = app_icon(tile)
        svg_to_png(_doc(body, defs), public / f"images/{name}-icon.png", size, size)

    body, defs = globe_mark()
    svg_to_png(_doc(body, defs), assets / "google-icon.png", 128, 128)

    bubble = BUBBLE_GLYPH.format(c=P.NAVY)
    # International footer: microblog, video and photo networks; the video mark travels inline (400 x 400).
    body, defs = round_mark(bubble)
    svg_to_webp(_doc(body, defs), assets / "x-icon.webp", 512, 512, lossless=True)
    body, defs = round_mark(PICTURE_GLYPH)
    svg_to_webp(_doc(body, defs), assets / "instagram-icon.webp", 512, 512, lossless=True)
    body, defs = round_mark(PLAY_GLYPH)
    svg_to_webp(_doc(body, defs), assets / "inline/video-network-mark.webp", 400, 400, quality=80)
    # Chinese footer: three small marks (messaging, video, community), carried inline at 38 x 38.
    for i, glyph in enumerate((BUBBLE_GLYPH.format(c="#6E56CF"), PLAY_GLYPH, PEOPLE_GLYPH), 1):
        body, defs = round_mark(glyph, fill="url(#disc)")
        svg_to_webp(_doc(body, defs), assets / f"inline/footer-mark-{i}.webp", 38, 38, lossless=True)

    body, defs = quote_mark()
    svg_to_png(svg_document(49, 43, body, view="16 128 438 384", defs=defs), assets / "inline/quote-mark.png", 49, 43)
    body, defs = download_arrow()
    svg_to_png(svg_document(18, 20, body, view="0 0 512 512", defs=defs).replace(
        'viewBox="0 0 512 512"', 'viewBox="16 0 480 512" preserveAspectRatio="none"'),
        assets / "inline/download-arrow.png", 18, 20)
