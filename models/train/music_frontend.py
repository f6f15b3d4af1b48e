"""The music model's input, computed the way the program computes it (models/music.md, "Front end").

Mono 16,000 Hz samples -> windows of 10 s -> [64 bands, 624 frames] of ln(band energy + 1e-6) each.

    music_frontend.py filterbank OUT.f32     writes the 64 x 257 filterbank the program reads (music_melfb.f32)
"""
import sys

import numpy as np

RATE = 16000
FFT = 512
HOP = 256
BANDS = 64
FRAMES = 624
WINDOW = 160000  # 10 s
SHORTEST = 80000  # a last window shorter than 5 s is dropped unless it is the only one
LONGEST = 60 * RATE  # at most the first 60 s are heard
LOW_HZ = 30.0
HIGH_HZ = 8000.0
QUIET_RMS = 10.0 ** (-60.0 / 20.0)


def hz_to_mel(f):
    return 2595.0 * np.log10(1.0 + np.asarray(f, dtype=np.float64) / 700.0)


def mel_to_hz(m):
    return 700.0 * (10.0 ** (np.asarray(m, dtype=np.float64) / 2595.0) - 1.0)


def filterbank():
    """[64, 257] triangles on the HTK mel scale from 30 Hz to 8 kHz, each with a peak of 1.

    The lowest triangles are narrower than the 31.25 Hz between FFT bins; a band that would catch no bin at all
    takes the bin nearest its centre with weight 1, so that no band is always empty.
    """
    edges = mel_to_hz(np.linspace(hz_to_mel(LOW_HZ), hz_to_mel(HIGH_HZ), BANDS + 2))
    f = np.arange(FFT // 2 + 1, dtype=np.float64) * RATE / FFT
    w = np.zeros((BANDS, FFT // 2 + 1), dtype=np.float64)
    for b in range(BANDS):
        lo, mid, hi = edges[b], edges[b + 1], edges[b + 2]
        rise = (f - lo) / (mid - lo)
        fall = (hi - f) / (hi - mid)
        w[b] = np.maximum(0.0, np.minimum(rise, fall))
        if w[b].sum() == 0.0:
            w[b, int(np.argmin(np.abs(f - mid)))] = 1.0
    return w.astype(np.float32)


_WEIGHTS = filterbank()
_HANN = (0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(FFT) / FFT)).astype(np.float64)


def windows(samples):
    """The 10 s windows the program hears of a mono 16 kHz signal, as [n, 160000] float32."""
    x = np.nan_to_num(np.asarray(samples, dtype=np.float32), nan=0.0, posinf=0.0, neginf=0.0)[:LONGEST]
    starts = list(range(0, max(len(x), 1), WINDOW))
    out = []
    for i, s in enumerate(starts):
        part = x[s:s + WINDOW]
        if len(part) < SHORTEST and i > 0:
            continue
        w = np.zeros(WINDOW, np.float32)
        w[:len(part)] = part
        out.append(w)
    out = np.stack(out)
    rms = np.sqrt(np.mean(out.astype(np.float64) ** 2, axis=1))
    loud = rms >= QUIET_RMS
    if loud.any():
        out = out[loud]
    return out


def mel(window):
    """[64, 624] float32 of one 160,000-sample window."""
    w = np.asarray(window, dtype=np.float64)
    idx = np.arange(FRAMES)[:, None] * HOP + np.arange(FFT)[None, :]
    spec = np.fft.rfft(w[idx] * _HANN, axis=1)
    power = spec.real ** 2 + spec.imag ** 2  # [624, 257]
    energy = power @ _WEIGHTS.astype(np.float64).T  # [624, 64]
    return np.log(energy + 1e-6).T.astype(np.float32)


def features(samples):
    """[n, 1, 64, 624] float32: the network's input `mel` for one file's mono 16 kHz signal."""
    return np.stack([mel(w) for w in windows(samples)])[:, None]


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "filterbank":
        _WEIGHTS.astype("<f4").tofile(sys.argv[2])
        return
    sys.exit(__doc__)


if __name__ == "__main__":
    main()
