"""Holds the training scripts' spectrogram to the program's own front end.

Runs the program's beat front end (the vorn_beat_spectrogram helper, built with the tests) and spectrogram.py on
a few signals — tones, noise, a generated clip, very short signals — and fails when any value differs by more than
the stated tolerance (the program computes in 32-bit floats, the port in 64-bit).

Usage: check_spectrogram.py PATH/TO/vorn_beat_spectrogram
"""
import os, subprocess, sys, tempfile
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from spectrogram import BANDS, RATE, spectrogram  # noqa: E402

TOLERANCE = 2e-3  # absolute, on values ln(1 + 1000 x) of about 0 to 10


def signals():
    rng = np.random.default_rng(7)
    t = np.arange(5 * RATE) / RATE
    yield "tones", (0.3 * np.sin(2 * np.pi * 220 * t) + 0.1 * np.sin(2 * np.pi * 3150 * t)).astype(np.float32)
    yield "noise", (0.05 * rng.normal(size=3 * RATE)).astype(np.float32)
    clicks = np.zeros(4 * RATE, np.float32)
    clicks[:: RATE // 2] = 0.9
    yield "clicks", clicks
    yield "one sample", np.array([0.5], np.float32)
    yield "300 samples", rng.uniform(-1, 1, 300).astype(np.float32)
    yield "441 samples", rng.uniform(-1, 1, 441).astype(np.float32)
    try:
        from make_data import make_clip_audio
        yield "generated clip", make_clip_audio(3, "eval", 36)
    except ImportError:
        pass


def main():
    helper = sys.argv[1]
    worst = 0.0
    with tempfile.TemporaryDirectory() as tmp:
        for name, x in signals():
            src, out = os.path.join(tmp, "in.f32"), os.path.join(tmp, "out.f32")
            x.astype("<f4").tofile(src)
            subprocess.run([helper, src, out], check=True)
            ours = np.fromfile(out, dtype="<f4").reshape(-1, BANDS)
            port = spectrogram(x)
            if ours.shape != port.shape:
                sys.exit(f"{name}: the program gives {ours.shape}, the port {port.shape}")
            diff = float(np.abs(ours - port).max())
            worst = max(worst, diff)
            print(f"{name}: {ours.shape[0]} frames, largest difference {diff:.2e}")
    if worst > TOLERANCE:
        sys.exit(f"the port differs from the program by {worst:.2e} (tolerance {TOLERANCE:.0e})")
    print(f"the port matches the program within {TOLERANCE:.0e}")


if __name__ == "__main__":
    main()
