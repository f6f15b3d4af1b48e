"""The beat model's input, made the way the program makes it (core/analysis/beats.cpp, beat_spectrogram).

Mono 22,050 Hz samples -> floor(n / 441) + 1 frames of 128 log-mel values. Checked against the program's own
front end by check_spectrogram.py (through the vorn_beat_spectrogram helper program).
"""
import numpy as np

RATE = 22050
HOP = 441
FFT = 1024
BANDS = 128
FPS = 50


def filterbank():
    """Dense 513 x 128 triangle weights on the Slaney mel scale, 30 Hz to 11 kHz, peaks of 1."""
    k = np.arange(BANDS + 2, dtype=np.float64)
    mel = 0.45 + k * 49.427578 / (BANDS + 1)
    hz = np.where(mel < 15.0, mel * 200.0 / 3.0, 1000.0 * np.exp((mel - 15.0) * 0.068751775))
    f = np.arange(FFT // 2 + 1, dtype=np.float64) * RATE / FFT
    w = np.zeros((FFT // 2 + 1, BANDS), dtype=np.float32)
    for j in range(BANDS):
        rise = (f - hz[j]) / (hz[j + 1] - hz[j])
        fall = (hz[j + 2] - f) / (hz[j + 2] - hz[j + 1])
        w[:, j] = np.maximum(0.0, np.minimum(rise, fall)).astype(np.float32)
    return w


_WEIGHTS = filterbank()
_WINDOW = (0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(FFT) / FFT)).astype(np.float32)


def spectrogram(samples):
    """[frames, 128] float32."""
    x = np.nan_to_num(np.asarray(samples, dtype=np.float32), nan=0.0, posinf=0.0, neginf=0.0)
    n = len(x)
    if n == 0:
        return np.zeros((0, BANDS), np.float32)
    frames = n // HOP + 1
    if n == 1:
        padded = np.full(n + FFT, x[0], np.float32)
    else:
        # Reflection without repeating the edge sample; periodic for signals shorter than the pad.
        period = 2 * n - 2
        pos = np.arange(-FFT // 2, n + FFT // 2) % period
        padded = x[np.where(pos < n, pos, period - pos)]
    out = np.empty((frames, BANDS), np.float32)
    step = 2048
    for a in range(0, frames, step):
        b = min(frames, a + step)
        idx = (np.arange(a, b) * HOP)[:, None] + np.arange(FFT)[None, :]
        spec = np.fft.rfft(padded[idx] * _WINDOW, axis=1)
        mag = (np.abs(spec) * (1.0 / 32.0)).astype(np.float32)
        out[a:b] = np.log1p(1000.0 * (mag @ _WEIGHTS)).astype(np.float32)
    return out


def pick_beats(v):
    """Beat times in seconds from logits at 50 frames per second, picked as the program picks them."""
    v = np.asarray(v, dtype=np.float32)
    n = len(v)
    if n == 0:
        return np.zeros(0, np.float32)
    pad = np.pad(v, 3, constant_values=-np.inf)
    local_max = np.max(np.stack([pad[k:k + n] for k in range(7)]), axis=0)
    cand = (v > 0) & (v >= local_max)
    times = []
    i = 0
    idx = np.flatnonzero(cand)
    while len(idx) and i < len(idx):
        start = idx[i]
        end = start + 1
        j = i + 1
        while j < len(idx) and idx[j] == end:
            end += 1
            j += 1
        if end - start == 1:
            pos = float(start)
            if 0 < start < n - 1:
                a, b, c = float(v[start - 1]), float(v[start]), float(v[start + 1])
                d = a - 2 * b + c
                if abs(d) > 1e-6:
                    pos += min(0.5, max(-0.5, 0.5 * (a - c) / d))
        else:
            pos = (start + end - 1) / 2.0
        times.append(pos / FPS)
        i = j
    return np.asarray(times, np.float32)


def f_measure(detected, truth, tolerance=0.07):
    """Beat F-measure: each true beat matches at most one detection within the tolerance."""
    detected = np.sort(np.asarray(detected, np.float64))
    truth = np.sort(np.asarray(truth, np.float64))
    if len(truth) == 0 and len(detected) == 0:
        return 1.0
    if len(truth) == 0 or len(detected) == 0:
        return 0.0
    used = np.zeros(len(detected), bool)
    hits = 0
    for t in truth:
        k = np.searchsorted(detected, t)
        best = None
        for c in (k - 1, k, k + 1):
            if 0 <= c < len(detected) and not used[c] and abs(detected[c] - t) <= tolerance:
                if best is None or abs(detected[c] - t) < abs(detected[best] - t):
                    best = c
        if best is not None:
            used[best] = True
            hits += 1
    p = hits / len(detected)
    r = hits / len(truth)
    return 0.0 if hits == 0 else 2 * p * r / (p + r)
