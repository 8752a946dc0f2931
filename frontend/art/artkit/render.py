"""Turns SVG text into the PNG and WebP files the front end serves, and checks what was written.

Rendering goes through rsvg-convert (librsvg) and WebP encoding through cwebp, both from Debian, so the
same sources give the same bytes on every machine that installed scripts/packages/art.txt. Every writer
checks the pixel size of its output, because the pages lay pictures out by those sizes.
"""
import pathlib
import shutil
import struct
import subprocess
import tempfile

WRITTEN = []  # (path, format, width, height) of every file written in this run, for the summary


def run(*cmd, **kw):
    subprocess.run([str(c) for c in cmd], check=True, **kw)


def svg_document(width, height, body, view=None, defs=""):
    view = view or f"0 0 {width} {height}"
    return (f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            f'width="{width}" height="{height}" viewBox="{view}"><defs>{defs}</defs>{body}</svg>')


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    return struct.unpack(">II", head[16:24])


def webp_size(path):
    data = pathlib.Path(path).read_bytes()[:64]
    if data[:4] != b"RIFF" or data[8:12] != b"WEBP":
        raise ValueError(f"{path}: not a WebP")
    kind = data[12:16]
    if kind == b"VP8 ":
        w, h = struct.unpack("<HH", data[26:30])
        return w & 0x3FFF, h & 0x3FFF
    if kind == b"VP8L":
        b = int.from_bytes(data[21:25], "little")
        return (b & 0x3FFF) + 1, ((b >> 14) & 0x3FFF) + 1
    if kind == b"VP8X":
        return int.from_bytes(data[24:27], "little") + 1, int.from_bytes(data[27:30], "little") + 1
    raise ValueError(f"{path}: unknown WebP chunk {kind!r}")


def _record(path, fmt, size, want):
    if tuple(size) != tuple(want):
        raise SystemExit(f"{path}: came out {size[0]}x{size[1]}, wanted {want[0]}x{want[1]}")
    WRITTEN.append((pathlib.Path(path), fmt, *size))


def recompress_png(path):
    """Recompresses a PNG losslessly at ImageMagick's strongest zlib settings (librsvg writes it quickly,
    not small); no metadata and no date chunks, so the bytes stay reproducible."""
    run("/usr/bin/convert", path, "-strip", "-define", "png:exclude-chunks=date,time", "-define", "png:compression-level=9",
        "-define", "png:compression-filter=5", "-define", "png:compression-strategy=1", path)


def svg_to_png(svg, out, width, height, final=True):
    """Renders SVG text to a PNG of exactly width x height (the SVG should have that aspect); a final PNG
    (an output rather than a step towards a WebP) is recompressed."""
    out = pathlib.Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.NamedTemporaryFile("w", suffix=".svg", encoding="utf-8", delete=False) as f:
        f.write(svg)
    try:
        run("rsvg-convert", "-w", width, "-h", height, "-f", "png", "-o", out, f.name)
    finally:
        pathlib.Path(f.name).unlink()
    if final:
        recompress_png(out)
    _record(out, "PNG", png_size(out), (width, height))
    return out


def png_to_webp(png, out, quality=82, lossless=False, alpha_quality=90):
    """Encodes a PNG as WebP without metadata; lossless for flat marks, lossy for large pictures."""
    out = pathlib.Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    mode = ["-lossless", "-z", "9"] if lossless else ["-q", quality, "-alpha_q", alpha_quality, "-m", "6", "-af"]
    run("cwebp", "-quiet", "-metadata", "none", *mode, png, "-o", out)
    w, h = png_size(png)
    _record(out, "WebP", webp_size(out), (w, h))
    return out


def svg_to_webp(svg, out, width, height, **kw):
    with tempfile.TemporaryDirectory() as tmp:
        png = svg_to_png(svg, pathlib.Path(tmp) / "frame.png", width, height, final=False)
        WRITTEN.pop()  # the intermediate PNG is not an output
        return png_to_webp(png, out, **kw)


def copy_output(src, out):
    """Writes a byte-identical copy of an output under a second path."""
    out = pathlib.Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(src, out)
    for path, fmt, w, h in WRITTEN:
        if path == pathlib.Path(src):
            WRITTEN.append((out, fmt, w, h))
            break
    return out


def esc(text):
    """Escapes text for an SVG text node."""
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
