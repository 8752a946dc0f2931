"""The test sound "/audio/test_speaker.mp3": an espeak-ng voice saying text/test-sound.txt, made into a
4.2-second MP3 (MPEG-1 layer III, 128 kbit/s, 44.1 kHz, joint stereo) by ffmpeg's LAME encoder.

Every encoder step runs bit-exact and without tags that carry versions or dates, so the same tools give
the same file.
"""
import pathlib
import tempfile

from .render import WRITTEN, run

ART = pathlib.Path(__file__).resolve().parent.parent
SECONDS = 4.2


def speak(text_file, voice, speed, wav):
    """espeak-ng reads the text file aloud into a WAV file (22.05 kHz mono)."""
    run("espeak-ng", "-v", voice, "-s", speed, "-f", text_file, "-w", wav)


def make(public):
    out = public / "audio/test_speaker.mp3"
    out.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        wav = pathlib.Path(tmp) / "voice.wav"
        speak(ART / "text/test-sound.txt", "en-us", 170, wav)
        run("ffmpeg", "-loglevel", "error", "-y", "-i", wav,
            "-af", f"adelay=150,apad,atrim=0:{SECONDS},afade=t=out:st={SECONDS - 0.25}:d=0.25",
            "-ar", "44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", "-joint_stereo", "1",
            "-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1",
            "-id3v2_version", "0", "-write_id3v1", "0", out)
    WRITTEN.append((out, "MP3", 0, 0))
