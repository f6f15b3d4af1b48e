# Checks the training copy of the music model's front end against the rules in models/music.md, and that the
# whole-clip spectrogram training cuts its windows from gives exactly the frames of the program's windows.
# Exits non-zero on the first rule broken; scripts/train-models music runs it before making any material.
#
#   check_music_frontend.py
import os, sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import music_frontend as fe  # noqa: E402
import make_music_data as data  # noqa: E402

R = fe.RATE


def tone(seconds, hz=440.0, level=0.1):
    t = np.arange(int(round(seconds * R))) / R
    return (level * np.sin(2 * np.pi * hz * t)).astype(np.float32)


def check(what, ok):
    if not ok:
        sys.exit("front end: " + what)


def main():
    # (signal, windows the program hears)
    cases = [
        ("4.9 s, the only window", tone(4.9), 1),
        ("14.9 s, a last window under 5 s dropped", tone(14.9), 1),
        ("15 s, a last window of 5 s kept", tone(15.0), 2),
        ("65 s, only the first 60 s", tone(65.0), 6),
        ("silence only, kept", np.zeros(3 * R, np.float32), 1),
        ("one second of sound", tone(1.0), 1),
        ("a quiet window between loud ones dropped",
         np.concatenate([tone(10), tone(10, level=1e-4), tone(10)]), 2),
        ("every window quiet, all kept", tone(25, level=1e-4), 3),
    ]
    for name, x, n in cases:
        got = fe.windows(x)
        check("%s: %d windows, not %d" % (name, len(got), n), len(got) == n)
        check(name + ": windows are 10 s", got.shape[1] == fe.WINDOW)
    f = fe.features(tone(16.0))
    check("features are [N, 1, 64, 624]", f.shape == (2, 1, 64, 624) and f.dtype == np.float32)
    check("a padded window is silent after its end",
          np.allclose(f[1, 0, :, 400:], np.log(1e-6), atol=1e-3) and f[1, 0, :, :300].max() > 0)

    w = fe.filterbank()
    check("filterbank is 64 x 257", w.shape == (64, 257))
    check("no band is empty", (w.sum(axis=1) > 0).all())
    centres = (w * np.arange(257)).sum(axis=1) / w.sum(axis=1)
    check("bands rise in frequency", (np.diff(centres) > 0).all())
    for hz in (100.0, 1000.0, 6000.0):  # a tone's loudest band is the one whose triangle peaks nearest it
        band = int(fe.features(tone(10.0, hz))[0, 0].mean(axis=1).argmax())
        peak = w[band].argmax() * R / fe.FFT
        check("a %.0f Hz tone is loudest in band %d (peak %.0f Hz)" % (hz, band, peak),
              abs(np.log2(peak / hz)) < 0.25)

    # the frames training cuts from a whole clip are the frames of the program's windows
    rng = np.random.default_rng(3)
    x = (0.1 * rng.standard_normal(R * 37)).astype(np.float32)
    whole = data.whole_mel(x)
    for k, win in enumerate(fe.features(x)[:3]):
        a = k * fe.WINDOW // fe.HOP
        check("window %d matches the whole-clip frames" % k, np.allclose(whole[:, a:a + fe.FRAMES], win[0], atol=1e-4))
    print("front end: all %d window cases and the spectrogram checks hold" % len(cases))


if __name__ == "__main__":
    main()
