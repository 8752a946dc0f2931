"""The interviewer video of the landing page's demo, "/videos/quillet-demo-less.mp4": 640 x 360 H.264 with
an AAC track, 8.683 s, played muted and looped in the demo's interviewer panel.

It shows an illustrated interviewer in a video-call tile who asks the question of text/demo-video.txt in
an espeak-ng voice: each frame is an SVG rendered by rsvg-convert, with the mouth opening and the
speaking ring following the voice's loudness in that frame, the eyes blinking now and then, and the
question's caption growing as it is spoken. ffmpeg encodes frames and voice single-threaded and
bit-exact, so the same tools give the same file; the picture is simple and flat, so a high CRF keeps
the file small.
"""
import array
import math
import pathlib
import tempfile
import wave

from . import palette as P
from .render import WRITTEN, esc, run, svg_document
from .sound import speak

ART = pathlib.Path(__file__).resolve().parent.parent
W, H = 640, 360
FPS = 25
SECONDS = 8.683
VOICE_DELAY = 0.35  # seconds of silence before the question starts


def loudness(wav_path, frames):
    """The voice's RMS loudness per video frame, scaled to 0..1 by its loudest frame."""
    with wave.open(str(wav_path)) as w:
        rate = w.getframerate()
        samples = array.array("h", w.readframes(w.getnframes()))
    per = rate / FPS
    out = []
    for i in range(frames):
        start = int((i / FPS - VOICE_DELAY) * rate)
        chunk = samples[max(0, start):max(0, int(start + per))] if start + per > 0 else []
        out.append(math.sqrt(sum(s * s for s in chunk) / len(chunk)) if chunk else 0.0)
    top = max(out) or 1.0
    return [min(1.0, v / top) for v in out], len(samples) / rate


def frame(level, blink, caption):
    defs = (P.gradient("ring", P.BLUE, P.PURPLE)
            + '<linearGradient id="wall" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#2F2A5C"/>'
              '<stop offset="1" stop-color="#1E1A42"/></linearGradient>')
    mouth_h = 3 + 15 * level
    eye = (f'<rect x="-9" y="-1.5" width="18" height="3" rx="1.5" fill="{P.NAVY}"/>' if blink else
           f'<ellipse rx="7" ry="8" fill="{P.NAVY}"/><circle cx="2" cy="-2.5" r="2.2" fill="#fff"/>')
    ring = 1 + 0.06 * level
    body = (f'<rect width="{W}" height="{H}" fill="url(#wall)"/>'
            # a window and a shelf behind the interviewer
            '<rect x="40" y="40" width="150" height="180" rx="10" fill="#3A3470"/>'
            '<path d="M115 40v180M40 130h150" stroke="#2A2550" stroke-width="6"/>'
            '<rect x="470" y="118" width="130" height="8" rx="4" fill="#3A3470"/>'
            '<rect x="482" y="86" width="18" height="32" rx="3" fill="#6E56CF"/>'
            '<rect x="504" y="94" width="14" height="24" rx="3" fill="#AF86E2"/>'
            '<circle cx="570" cy="102" r="16" fill="#4B7D6A"/><rect x="562" y="104" width="16" height="14" fill="#8E86D8"/>'
            # speaking ring
            f'<circle cx="320" cy="178" r="{98 * ring:.2f}" fill="none" stroke="url(#ring)" '
            f'stroke-width="{3 + 5 * level:.2f}" opacity="{0.25 + 0.6 * level:.2f}"/>'
            # shoulders and head
            f'<path d="M196 360c4-78 56-118 124-118s120 40 124 118z" fill="{P.VIOLET}"/>'
            '<path d="M292 244l28 40 28-40" fill="#fff"/><path d="M314 262h12l4 56h-20z" fill="#2A2550"/>'
            '<rect x="302" y="206" width="36" height="44" rx="14" fill="#E9C7A9"/>'
            '<ellipse cx="320" cy="168" rx="58" ry="66" fill="#F3D5BB"/>'
            '<path d="M258 166c-4-58 24-90 62-90s64 30 62 82c-12-26-36-40-62-40-26 0-48 16-62 48z" fill="#4A3426"/>'
            f'<g transform="translate(298 170)">{eye}</g><g transform="translate(342 170)">{eye}</g>'
            f'<path d="M288 152q10-6 20 0M332 152q10-6 20 0" stroke="{P.NAVY}" stroke-width="3" fill="none" '
            'stroke-linecap="round"/>'
            f'<rect x="{320 - 14}" y="{206 - mouth_h / 2:.2f}" width="28" height="{mouth_h:.2f}" rx="{min(14, mouth_h / 2):.2f}" '
            'fill="#A4475A"/>'
            # name tag and caption
            '<rect x="16" y="16" width="108" height="30" rx="15" fill="#000" fill-opacity="0.35"/>'
            '<circle cx="34" cy="31" r="5" fill="#F2545B"/>'
            f'<text x="46" y="37" font-family="{P.SANS}" font-size="16" fill="#fff">面试官</text>')
    if caption:
        body += (f'<rect x="60" y="300" width="520" height="40" rx="12" fill="#000" fill-opacity="0.45"/>'
                 f'<text x="320" y="327" font-family="{P.SANS}" font-size="19" fill="#fff" text-anchor="middle">'
                 f'{esc(caption)}</text>')
    return svg_document(W, H, body, defs=defs)


def make(public):
    out = public / "videos/quillet-demo-less.mp4"
    out.parent.mkdir(parents=True, exist_ok=True)
    question = (ART / "text/demo-video.txt").read_text(encoding="utf-8").strip()
    frames = math.ceil(SECONDS * FPS)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        wav = tmp / "voice.wav"
        speak(ART / "text/demo-video.txt", "cmn", 175, wav)
        levels, spoken = loudness(wav, frames)
        # The caption shows the sentence the voice is on: split at the full stop.
        sentences = [s + "。" for s in question.split("。") if s]
        for i, level in enumerate(levels):
            t = i / FPS - VOICE_DELAY
            share = max(0.0, min(1.0, t / spoken)) if t >= 0 else -1
            caption = "" if share < 0 else sentences[min(len(sentences) - 1, int(share * len(sentences)))]
            blink = (i % 70) in (0, 1)
            svg = tmp / f"f{i:04d}.svg"
            svg.write_text(frame(level, blink, caption), encoding="utf-8")
            run("rsvg-convert", "-w", W, "-h", H, "-o", tmp / f"f{i:04d}.png", svg)
        run("ffmpeg", "-loglevel", "error", "-y", "-framerate", FPS, "-i", tmp / "f%04d.png", "-i", wav,
            "-filter_complex", f"[1:a]adelay={int(VOICE_DELAY * 1000)},apad,atrim=0:{SECONDS},aresample=44100[a]",
            "-map", "0:v", "-map", "[a]", "-t", SECONDS,
            "-c:v", "libx264", "-preset", "veryslow", "-tune", "animation", "-crf", "30", "-pix_fmt", "yuv420p",
            "-profile:v", "high", "-threads", "1", "-x264-params", "keyint=125",
            "-c:a", "aac", "-b:a", "48k", "-ac", "1",
            "-fflags", "+bitexact", "-flags", "+bitexact", "-map_metadata", "-1", "-movflags", "+faststart", out)
    WRITTEN.append((out, "MP4", W, H))
