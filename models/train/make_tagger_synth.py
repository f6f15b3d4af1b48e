# More training material for the sound tagger, synthesised here in numpy (with a little fluidsynth and espeak-ng):
# the sounds General MIDI has only one or two of, or none at all. Subtractive, FM and plucked synth basses and
# 808-style bass notes; electronic drum kits, whose 808-style kicks are taught as bass drums (short, falling
# pitch) apart from the bass notes (long, held pitch, lines of changing notes); drawbar, percussive and combo
# organs; FM, tine and reed electric pianos; choirs and solo oohs from formant filters and from espeak-ng voices
# sung on held vowels, layered with detune; plucked-string guitars, clean, through an amp and distorted, and the
# General MIDI guitars through the same amp; synth leads, pads and arpeggios; risers, sweeps, impacts, glitches,
# zaps, vinyl noise and wind.
#
# Every family has a list of variants; the last variant of each is never trained on and only written as
# held-out files (held/ and held.csv, neutrally named like make_tagger_data.py's), so the new families are judged
# on kinds of sound the network has not heard.
#
#   make_tagger_synth.py TOOL OUT_DIR [SEED [EDITION]]   (run by scripts/train-models with /usr/bin/python3)
import csv, json, os, random, subprocess, sys, tempfile
from multiprocessing import Pool

import numpy as np
import scipy.io.wavfile
import scipy.signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_tagger_data as base  # noqa: E402  (its audio helpers and the General MIDI renderer)

RATE, CLIP = base.RATE, base.CLIP
DRUMS, BASS, GUITARS, KEYS, SYNTHS, STRINGS, VOCALS, FX = range(8)
SEED = 40
T = np.arange(CLIP) / RATE


def hz(midi):
    return 440.0 * 2 ** ((np.asarray(midi, float) - 69) / 12)


# --- Building blocks -----------------------------------------------------------------------------------------

def osc(rng, wave, freq, n=CLIP, width=0.5):
    """A naive oscillator following a frequency curve (scalar or array); phase starts at random."""
    f = np.broadcast_to(np.asarray(freq, float), (n,))
    phase = np.cumsum(f / RATE) + rng.random()
    frac = phase % 1.0
    if wave == "saw":
        return 2 * frac - 1
    if wave == "square":
        return np.where(frac < 0.5, 1.0, -1.0)
    if wave == "pulse":
        return np.where(frac < width, 1.0, -1.0) - (2 * width - 1)
    if wave == "tri":
        return 4 * np.abs(frac - 0.5) - 1
    return np.sin(2 * np.pi * phase)


def biquad(freq, q, kind):
    w0 = 2 * np.pi * min(max(freq, 25.0), 0.45 * RATE) / RATE
    alpha, c = np.sin(w0) / (2 * q), np.cos(w0)
    if kind == "low":
        b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
    elif kind == "high":
        b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
    else:  # band, 0 dB at the centre
        b = [alpha, 0, -alpha]
    return b, [1 + alpha, -2 * c, 1 - alpha]


def lowpass(x, cutoff, q, kind="low", upto=None):
    """A resonant biquad whose cutoff may follow a curve (then updated every 64 samples, up to `upto`)."""
    if np.ndim(cutoff) == 0:
        return scipy.signal.lfilter(*biquad(float(cutoff), q, kind), x)
    out = np.zeros_like(x)
    zi = np.zeros(2)
    for i in range(0, min(len(x), upto or len(x)), 64):
        out[i:i + 64], zi = scipy.signal.lfilter(*biquad(cutoff[i], q, kind), x[i:i + 64], zi=zi)
    return out


def peak_eq(x, freq, gain_db, q=1.0):
    a_ = 10 ** (gain_db / 40)
    w0 = 2 * np.pi * freq / RATE
    alpha, c = np.sin(w0) / (2 * q), np.cos(w0)
    b = [1 + alpha * a_, -2 * c, 1 - alpha * a_]
    a = [1 + alpha / a_, -2 * c, 1 - alpha / a_]
    return scipy.signal.lfilter(b, a, x)


def butter(x, freq, kind, order=2):
    b, a = scipy.signal.butter(order, min(freq, 0.45 * RATE) / (RATE / 2), kind)
    return scipy.signal.lfilter(b, a, x)


def env_adsr(length, attack, decay, sustain, release, n=CLIP):
    """Held for `length` seconds from 0, then released."""
    t = T[:n]
    up = np.clip(t / max(attack, 1e-4), 0, 1)
    down = sustain + (1 - sustain) * np.exp(-np.maximum(t - attack, 0) / max(decay, 1e-4))
    e = np.where(t < attack, up, down)
    after = t > length
    held = e[min(int(length * RATE), n - 1)]
    e[after] = held * np.exp(-(t[after] - length) / max(release, 1e-4))
    return e


def place(out, x, at):
    if at < len(out):
        head = x[:len(out) - at]
        out[at:at + len(head)] += head


def drive(x, amount):
    return np.tanh(x * amount) / np.tanh(amount)


def chorus(rng, x, voices=3, depth_ms=8):
    out = x.copy()
    idx = np.arange(len(x))
    for _ in range(voices - 1):
        delay = (rng.uniform(5, 5 + depth_ms) + rng.uniform(1, 3) * np.sin(2 * np.pi * rng.uniform(0.2, 1.5) * T)) * RATE / 1000
        out += np.interp(idx - delay, idx, x, left=0)
    return out / voices


def karplus(rng, f0, seconds, bright=0.5, decay=0.996, n=CLIP):
    """A plucked string: a noise burst through a tuned, lightly damped delay loop."""
    period = RATE / f0
    d = int(period)
    frac = period - d
    burst = rng.uniform(-1, 1, d + 2)
    burst = butter(burst, 1000 + 9000 * bright, "low", 1)
    length = min(n, int(seconds * RATE))
    y = np.zeros(n)
    y[:d + 2] = burst
    # the loop in blocks of one period: y[i] = decay * average of two taps d and d+1 back, with a fractional delay
    for start in range(d + 2, length, d):
        stop = min(start + d, length)
        i = np.arange(start, stop)
        y[i] = decay * ((1 - frac) * 0.5 * (y[i - d] + y[i - d - 1]) + frac * 0.5 * (y[i - d - 1] + y[i - d - 2]))
    return y


# --- Families: each returns (clip, class targets, truth group, tag) ----------------------------------------------

def note_times(rng, step_choices=(0.125, 0.25, 0.5)):
    step = float(rng.choice(step_choices))
    times, s = [], float(rng.uniform(0, 0.05))
    while s < 2.4:
        times.append(s)
        s += step * int(rng.choice([1, 1, 2, 3]))
    return times, step


def bass_note(rng, variant, midi, length, vel):
    f0 = hz(midi)
    if variant in ("saw", "square", "pulse", "acid", "reese"):
        wave = {"saw": "saw", "square": "square", "pulse": "pulse", "acid": "saw", "reese": "saw"}[variant]
        x = osc(rng, wave, f0, width=rng.uniform(0.1, 0.4))
        if variant == "reese":
            x = 0.5 * (x + osc(rng, "saw", f0 * 2 ** (rng.uniform(8, 25) / 1200)))
        if rng.random() < 0.5:  # a sub an octave down
            x += rng.uniform(0.3, 0.8) * osc(rng, "sine", f0 / 2)
        top = f0 * rng.uniform(4, 40) * (0.5 + vel)
        floor = f0 * rng.uniform(0.8, 3)
        tau = rng.uniform(0.02, 0.4)
        cutoff = floor + (top - floor) * np.exp(-T / tau)
        q = rng.uniform(2, 8) if variant == "acid" else rng.uniform(0.6, 3)
        x = lowpass(x, cutoff, q, upto=int((length + 0.5) * RATE))
        if variant == "acid":
            x = drive(x, rng.uniform(1, 4))
        e = env_adsr(length, rng.uniform(0.001, 0.01), rng.uniform(0.05, 0.6), rng.uniform(0.2, 0.9), rng.uniform(0.02, 0.2))
    elif variant == "sub":
        x = drive(osc(rng, "sine", f0), rng.uniform(0.5, 2.5))
        e = env_adsr(length, rng.uniform(0.003, 0.03), 0.5, rng.uniform(0.7, 1), rng.uniform(0.03, 0.3))
    elif variant == "808":  # a long bass note with only a short fall of pitch: a note, not a kick
        f = f0 * (1 + rng.uniform(0.1, 0.6) * np.exp(-T / rng.uniform(0.005, 0.03)))
        x = drive(osc(rng, "sine", f), rng.uniform(1, 5))
        e = np.exp(-T / rng.uniform(0.6, 2.0)) * env_adsr(max(length, 0.5), 0.002, 9, 1, 0.1)
    elif variant == "fm":
        ratio = float(rng.choice([0.5, 1, 1, 2, 3]))
        index = rng.uniform(1, 6) * vel * np.exp(-T / rng.uniform(0.05, 0.5)) + rng.uniform(0, 1)
        mod = np.sin(2 * np.pi * np.cumsum(np.full(CLIP, f0 * ratio) / RATE))
        x = np.sin(2 * np.pi * np.cumsum(f0 * (1 + index * ratio * mod / 1) / RATE))
        e = env_adsr(length, 0.002, rng.uniform(0.1, 0.8), rng.uniform(0.3, 0.9), rng.uniform(0.02, 0.2))
    else:  # "ks", a plucked bass string, sometimes muted
        x = karplus(rng, f0, length + 0.3, bright=rng.uniform(0.1, 0.6), decay=rng.uniform(0.985, 0.999))
        x = butter(x, rng.uniform(800, 4000), "low")
        e = env_adsr(length, 0.0005, 9, 1, rng.uniform(0.02, 0.1))
    return x * e * (0.4 + vel)


BASS_VARIANTS = ["saw", "square", "pulse", "acid", "sub", "808", "fm", "ks", "reese"]


def bass_items(args):
    index, variant, seed = args
    rng = np.random.default_rng(seed)
    target = {"Bass guitar": 1, "Synthesizer": 0.3} if variant != "ks" else {"Bass guitar": 1}
    if rng.random() < 0.45:  # one note, short or long
        length = float(rng.choice([rng.uniform(0.06, 0.3), rng.uniform(0.3, 2.2)]))
        x = bass_note(rng, variant, int(rng.integers(24, 52)), length, rng.uniform(0.3, 1))
        return [(x.astype(np.float32), target, BASS, f"synbass-{variant}-shot")]
    out = np.zeros(CLIP)
    root = int(rng.integers(26, 46))
    times, step = note_times(rng)
    glide = variant in ("saw", "acid", "reese") and rng.random() < 0.3
    for t in times:
        midi = root + int(rng.choice([0, 0, 0, 12, 7, 5, 3, 10, -2]))
        length = step * rng.uniform(0.3, 1.0)
        note = bass_note(rng, variant, midi + (rng.uniform(-0.3, 0.3) if glide else 0), length, rng.uniform(0.3, 1))
        place(out, note, int(t * RATE))
    return [(out.astype(np.float32), target, BASS, f"synbass-{variant}-stem")]


def kick_first(rng, style):
    top, low = rng.uniform(120, 400), rng.uniform(38, 65)
    fall = rng.uniform(0.01, 0.06)
    f = low + (top - low) * np.exp(-T / fall)
    body = osc(rng, "sine", f) * np.exp(-T / (rng.uniform(0.15, 0.5) if style == "808" else rng.uniform(0.06, 0.25)))
    click = butter(rng.standard_normal(CLIP), rng.uniform(1500, 6000), "low") * np.exp(-T / 0.004) * rng.uniform(0, 0.6)
    return drive(body + click, rng.uniform(0.5, 4))


def tom_first(rng):
    f0 = rng.uniform(70, 300)
    return osc(rng, "sine", f0 * (1 + 0.5 * np.exp(-T / 0.03))) * np.exp(-T / rng.uniform(0.1, 0.4))


def kick(rng, style):
    top, low = rng.uniform(120, 400), rng.uniform(38, 65)
    fall = rng.uniform(0.01, 0.06)
    f = low + (top - low) * np.exp(-T / fall)
    decay = {"808": rng.uniform(0.15, 0.5), "long": rng.uniform(0.4, 0.9)}.get(style, rng.uniform(0.06, 0.25))
    body = osc(rng, "sine", f) * np.exp(-T / decay)
    click = butter(rng.standard_normal(CLIP), rng.uniform(1500, 6000), "low") * np.exp(-T / 0.004) * rng.uniform(0, 0.6)
    return drive(body + click, rng.uniform(0.5, 4))


def snare(rng):
    tone = osc(rng, "sine", rng.uniform(160, 260) * (1 + 0.3 * np.exp(-T / 0.01))) * np.exp(-T / rng.uniform(0.03, 0.12))
    noise = lowpass(rng.standard_normal(CLIP), rng.uniform(2000, 9000), 0.7, "band") * np.exp(-T / rng.uniform(0.05, 0.3))
    return tone * rng.uniform(0.3, 1) + noise


def clap(rng):
    noise = lowpass(rng.standard_normal(CLIP), rng.uniform(900, 2500), 1.5, "band")
    e = np.zeros(CLIP)
    for k in range(int(rng.integers(3, 5))):
        s = int(k * RATE * rng.uniform(0.007, 0.013))
        e[s:] += np.exp(-(T[:CLIP - s]) / 0.006)
    e += 0.6 * np.exp(-np.maximum(T - 0.03, 0) / rng.uniform(0.05, 0.25)) * (T > 0.03)
    return noise * e


def metal(rng, seconds):
    """808-style hats and cymbals: six square waves at inharmonic ratios, high-passed."""
    base_f = rng.uniform(250, 500)
    x = sum(osc(rng, "square", base_f * r) for r in (1, 1.342, 1.2312, 1.6532, 1.9523, 2.1523))
    x = x + rng.uniform(0, 3) * rng.standard_normal(CLIP)
    x = butter(x, rng.uniform(5000, 9000), "high")
    return x * np.exp(-T / seconds)


def tom(rng):
    f0 = rng.uniform(70, 300)
    body = osc(rng, "sine", f0 * (1 + rng.uniform(0.2, 0.8) * np.exp(-T / rng.uniform(0.02, 0.08))))
    hit = butter(rng.standard_normal(CLIP), rng.uniform(1000, 4000), "low") * np.exp(-T / 0.01) * rng.uniform(0, 0.5)
    return body * np.exp(-T / rng.uniform(0.1, 0.6)) + hit


def membrane(rng, f0, ratios, decay):
    """A struck skin: a few modes at the given ratios, the higher ones dying sooner, and a slap of noise."""
    x = sum(rng.uniform(0.3, 1) / (k + 1) * osc(rng, "sine", f0 * r) * np.exp(-T * (1 + k) / decay)
            for k, r in enumerate(ratios))
    slap = butter(rng.standard_normal(CLIP), rng.uniform(1500, 6000), "low") * np.exp(-T / rng.uniform(0.003, 0.02))
    return x + rng.uniform(0, 0.8) * slap


def shaker(rng):
    seconds = rng.uniform(0.04, 0.25)
    shape = np.clip(T / seconds, 0, 1)
    e = np.sin(np.pi * shape) ** rng.uniform(0.5, 3) * (T < seconds)
    return butter(rng.standard_normal(CLIP), rng.uniform(3000, 8000), "high") * e


def cowbell(rng):
    f = rng.uniform(500, 600)
    x = osc(rng, "square", f) + osc(rng, "square", f * 1.48)
    return lowpass(x, 2500, 2, "band") * np.exp(-T / rng.uniform(0.05, 0.2))


DRUM_HITS = [("kick808", {"Bass drum": 1, "Drum": 0.7, "Drum machine": 0.5}),
               ("kick", {"Bass drum": 1, "Drum": 0.7, "Drum machine": 0.4}),
               ("snare", {"Snare drum": 1, "Drum": 0.7, "Drum machine": 0.4}), ("clap", {"Clapping": 1}),
               ("hat", {"Hi-hat": 1, "Cymbal": 0.5}), ("openhat", {"Hi-hat": 1, "Cymbal": 0.6}),
               ("cymbal", {"Cymbal": 1}), ("tom", {"Drum": 1, "Percussion": 0.6}), ("cowbell", {"Cowbell": 1}),
               ("rim", {"Rimshot": 1}), ("noisehat", {"Hi-hat": 1, "Cymbal": 0.5}),
               ("shaker", {"Maraca": 1, "Percussion": 0.5}), ("ride", {"Cymbal": 1}),
               ("conga", {"Drum": 1, "Percussion": 0.7}), ("tabla", {"Tabla": 1, "Drum": 0.6, "Percussion": 0.5}),
               ("clave", {"Wood block": 1, "Percussion": 0.5}), ("longkick", {"Bass drum": 1, "Drum": 0.7})]


def drum_hit(rng, name):
    if EDITION == 1 and name in ("kick808", "kick", "tom"):
        return tom_first(rng) if name == "tom" else kick_first(rng, "808" if name == "kick808" else "909")
    if name == "kick808":
        return kick(rng, "808")
    if name == "kick":
        return kick(rng, "909")
    if name == "snare":
        return snare(rng)
    if name == "clap":
        return clap(rng)
    if name == "hat":
        return metal(rng, rng.uniform(0.02, 0.08))
    if name == "openhat":
        return metal(rng, rng.uniform(0.2, 0.6))
    if name == "cymbal":
        return metal(rng, rng.uniform(0.8, 2.0)) + butter(rng.standard_normal(CLIP), 4000, "high") * np.exp(-T / 1.2) * 0.5
    if name == "tom":
        return tom(rng)
    if name == "cowbell":
        return cowbell(rng)
    if name == "noisehat":
        return butter(rng.standard_normal(CLIP), rng.uniform(6000, 10000), "high") * np.exp(-T / rng.uniform(0.01, 0.4))
    if name == "shaker":
        return shaker(rng)
    if name == "ride":
        return metal(rng, rng.uniform(1.0, 2.5)) + 0.4 * osc(rng, "sine", rng.uniform(2500, 4500)) * np.exp(-T / 0.8)
    if name == "conga":
        return membrane(rng, rng.uniform(150, 450), (1, 1.59, 2.14, 2.3), rng.uniform(0.08, 0.4))
    if name == "tabla":
        if rng.random() < 0.4:  # the low drum, its pitch pushed up by the heel of the hand
            f = rng.uniform(70, 140) * (1 + rng.uniform(0, 0.6) * np.clip(T / rng.uniform(0.1, 0.4), 0, 1))
            return osc(rng, "sine", f) * np.exp(-T / rng.uniform(0.15, 0.6)) + 0.3 * shaker(rng)
        return membrane(rng, rng.uniform(250, 600), (1, 2, 3, 4, 5), rng.uniform(0.1, 0.8))
    if name == "clave":
        return osc(rng, "sine", rng.uniform(1500, 3000)) * np.exp(-T / rng.uniform(0.01, 0.05))
    if name == "longkick":
        return kick(rng, "long")
    return butter(rng.standard_normal(CLIP), 1500, "high") * np.exp(-T / 0.008) + osc(rng, "tri", rng.uniform(400, 900)) * np.exp(-T / 0.02)


def drum_finish(rng, variant, x):
    if variant == "drive":
        return drive(x / (np.max(np.abs(x)) + 1e-9), rng.uniform(2, 8))
    if variant == "crushed":  # fewer bits and a lower rate, as old samplers
        step = int(rng.integers(2, 6))
        x = np.repeat(x[::step], step)[:CLIP]
        levels = 2 ** int(rng.integers(4, 9))
        return np.round(x / (np.max(np.abs(x)) + 1e-9) * levels) / levels
    return x


DRUM_VARIANTS = ["clean", "drive", "crushed"]


def drum_items(args):
    index, variant, seed = args
    rng = np.random.default_rng(seed)
    hits = DRUM_HITS[:10] if EDITION == 1 else DRUM_HITS
    if rng.random() < (0.55 if EDITION == 1 else 0.7):
        name, target = hits[int(rng.integers(len(hits)))]
        return [(drum_finish(rng, variant, drum_hit(rng, name)).astype(np.float32), target, DRUMS, f"syndrum-{name}")]
    out = np.zeros(CLIP)
    step = int(RATE * 60 / float(rng.uniform(80, 175)) / 4)
    k, s, h = drum_hit(rng, str(rng.choice(["kick808", "kick"]))), drum_hit(rng, str(rng.choice(["snare", "clap"]))), \
        drum_hit(rng, str(rng.choice(["hat", "hat", "openhat"])))
    kicks = {0, 8} | ({10} if rng.random() < 0.5 else set()) | ({3, 6, 14} if rng.random() < 0.3 else set())
    hat_every = int(rng.choice([1, 2, 2, 4]))
    for i in range(CLIP // step):
        if i % 16 in kicks:
            place(out, k, i * step)
        if i % 8 == 4:
            place(out, 0.8 * s, i * step)
        if i % hat_every == 0:
            place(out, rng.uniform(0.2, 0.5) * h, i * step)
    target = {"Drum kit": 1, "Drum machine": 0.8, "Drum": 0.8, "Bass drum": 0.7, "Snare drum": 0.6, "Hi-hat": 0.6}
    return [(drum_finish(rng, variant, out).astype(np.float32), target, DRUMS, "syndrum-loop")]


def organ_note(rng, variant, midi, length, bars):
    f0 = hz(midi)
    x = np.zeros(CLIP)
    if variant == "combo":  # transistor organ: square and pulse waves, filtered
        x = osc(rng, "square", f0) + 0.5 * osc(rng, "pulse", 2 * f0, width=0.25)
        x = butter(x, rng.uniform(1500, 5000), "low")
    elif variant == "pipe":
        for k in range(1, 12):
            x += (rng.uniform(0.2, 1) / k ** rng.uniform(0.5, 1.5)) * osc(rng, "sine", f0 * k)
        x += 0.1 * butter(rng.standard_normal(CLIP), 3000, "high") * np.exp(-T / 0.05)  # chiff
    else:
        for ratio, level in zip((0.5, 1.5, 1, 2, 3, 4, 5, 6, 8), bars):
            if level > 0 and f0 * ratio < 12000:
                x += level / 8 * osc(rng, "sine", f0 * ratio)
        if variant == "perc":  # the decaying second or third harmonic of a percussive drawbar organ
            x += rng.uniform(0.8, 2) * osc(rng, "sine", f0 * rng.choice([2, 3])) * np.exp(-T / rng.uniform(0.1, 0.4))
    click = rng.uniform(0, 0.3) * butter(rng.standard_normal(CLIP), 2000, "high") * np.exp(-T / 0.003)
    attack = 0.08 if variant == "pipe" else 0.003
    return (x + click) * env_adsr(length, attack, 1, 1, rng.uniform(0.01, 0.08))


ORGAN_VARIANTS = ["drawbar", "perc", "pipe", "combo"]


def organ_items(args):
    index, variant, seed = args
    rng = np.random.default_rng(seed)
    bars = rng.integers(0, 9, 9) * (rng.random(9) < 0.7)
    bars[2] = max(bars[2], 4)
    out = np.zeros(CLIP)
    kind = rng.random()
    if kind < 0.35:
        chord = [0] if rng.random() < 0.5 else [0, int(rng.choice([3, 4])), 7]
        root, length = int(rng.integers(40, 80)), float(rng.choice([rng.uniform(0.08, 0.4), rng.uniform(0.4, 2.2)]))
        for c in chord:
            out += organ_note(rng, variant, root + c, length, bars)
        tag = "shot"
    else:
        times, step = note_times(rng, (0.125, 0.25, 0.5, 1.0))
        chordal = rng.random() < 0.5
        for t in times:
            root = int(rng.integers(45, 80))
            for c in ([0, int(rng.choice([3, 4])), 7] if chordal else [0]):
                place(out, organ_note(rng, variant, root + c, step * rng.uniform(0.3, 1), bars), int(t * RATE))
        tag = "stem"
    if variant != "pipe" and rng.random() < 0.6:  # a rotating speaker: tremolo and a little vibrato
        speed = float(rng.choice([0.8, 6.7])) * rng.uniform(0.9, 1.1)
        idx = np.arange(CLIP)
        out = np.interp(idx - (1 + np.sin(2 * np.pi * speed * T)) * 0.0004 * RATE, idx, out) * (1 + 0.25 * np.sin(2 * np.pi * speed * T + 1))
    if rng.random() < 0.3:
        out = drive(out / (np.max(np.abs(out)) + 1e-9), rng.uniform(1, 3))
    target = {"Organ": 1, "Electronic organ": 0.8} if variant == "combo" else {"Organ": 1, "Hammond organ": 0.8} \
        if variant != "pipe" else {"Organ": 1}
    return [(out.astype(np.float32), target, KEYS, f"organ-{variant}-{tag}")]


def epiano_note(rng, variant, midi, length, vel):
    f0 = hz(midi)
    decay = rng.uniform(0.8, 3.0) * (1.5 if midi < 55 else 1)
    if variant in ("tine", "dx"):
        ratio = 1.0 if variant == "tine" else float(rng.choice([1, 2]))
        index = vel * rng.uniform(1, 3.5) * np.exp(-T / rng.uniform(0.05, 0.4)) + rng.uniform(0.1, 0.6)
        mod = np.sin(2 * np.pi * f0 * ratio * T)
        x = np.sin(2 * np.pi * f0 * T + index * mod)
        bell = np.sin(2 * np.pi * f0 * 14 * T) * np.exp(-T / rng.uniform(0.01, 0.05)) * rng.uniform(0, 0.4) * vel
        x = x + (bell if variant == "tine" else 0)
    elif variant == "rhodes":
        x = osc(rng, "sine", f0) + rng.uniform(0.1, 0.5) * vel * osc(rng, "sine", 2 * f0) * np.exp(-T / 0.3)
        x = drive(x, 0.5 + 2.5 * vel)
    else:  # "reed": odd harmonics with a fast tremolo
        x = sum((1 / k) * osc(rng, "sine", f0 * k) for k in (1, 3, 5, 7)) * (1 + vel * np.exp(-T / 0.1))
        x = butter(x, 2000 + 3000 * vel, "low")
    return x * np.exp(-T / decay) * env_adsr(length, 0.001, 9, 1, rng.uniform(0.05, 0.2))


EPIANO_VARIANTS = ["tine", "dx", "rhodes", "reed"]


def epiano_items(args):
    index, variant, seed = args
    rng = np.random.default_rng(seed)
    out = np.zeros(CLIP)
    if rng.random() < 0.35:
        chord = [0] if rng.random() < 0.5 else [0, int(rng.choice([3, 4])), 7, int(rng.choice([10, 11, 12]))]
        root, length = int(rng.integers(40, 84)), float(rng.uniform(0.1, 2.2))
        vel = rng.uniform(0.2, 1)
        for c in chord:
            out += epiano_note(rng, variant, root + c, length, vel)
        tag = "shot"
    else:
        times, step = note_times(rng, (0.125, 0.25, 0.5, 1.0))
        chordal = rng.random() < 0.5
        for t in times:
            root, vel = int(rng.integers(45, 84)), rng.uniform(0.2, 1)
            for c in ([0, int(rng.choice([3, 4])), 7] if chordal else [0]):
                place(out, epiano_note(rng, variant, root + c, step * rng.uniform(0.3, 1.5), vel), int(t * RATE))
        tag = "stem"
    if rng.random() < 0.5:  # tremolo or chorus, as these are usually played
        out = out * (1 + rng.uniform(0.1, 0.5) * np.sin(2 * np.pi * rng.uniform(3, 7) * T)) if rng.random() < 0.5 \
            else chorus(rng, out)
    return [(out.astype(np.float32), {"Electric piano": 1, "Keyboard (musical)": 0.7}, KEYS, f"epiano-{variant}-{tag}")]


# Formant centres and widths (Hz) of sung vowels.
VOWELS = {"oo": [(300, 60), (870, 90), (2240, 120)], "ah": [(730, 90), (1090, 110), (2440, 140)],
          "oh": [(500, 70), (840, 90), (2410, 130)], "ee": [(270, 60), (2290, 130), (3010, 170)],
          "mm": [(250, 50), (1200, 300), (2300, 300)], "eh": [(530, 70), (1840, 110), (2480, 140)]}


def formant_voice(rng, vowel, f0, length):
    """One sung voice: a pulse-like source with vibrato and breath through the vowel's formants."""
    vib = 1 + rng.uniform(0.002, 0.012) * np.sin(2 * np.pi * rng.uniform(4.5, 6.5) * T + rng.uniform(0, 6))
    drift = 1 + np.cumsum(rng.standard_normal(CLIP)) / RATE * 0.002
    src = osc(rng, "saw", f0 * vib * drift)
    src = butter(src, rng.uniform(1500, 4000), "low", 1) + rng.uniform(0.01, 0.1) * rng.standard_normal(CLIP)
    y = sum(lowpass(src, f, f / w, "band") * g for (f, w), g in zip(VOWELS[vowel], (1.0, 0.5, 0.25)))
    return y * env_adsr(length, rng.uniform(0.05, 0.3), 1, 1, rng.uniform(0.1, 0.4))


def espeak_vowel(rng, vowel, voice, pitch, seconds):
    phoneme = {"oo": "u:", "ah": "A:", "oh": "o:", "ee": "i:", "mm": "m", "eh": "E:"}[vowel]
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "v.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-s", "80", "-p", str(pitch), "-w", wav,
                        "[[" + phoneme + ":" * int(4 + seconds * 6) + "]]"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return base.fit(base.read_audio(wav)).astype(float)


def shift(x, cents):
    idx = np.arange(len(x))
    return np.interp(idx * 2 ** (cents / 1200), idx, x, right=0)


CHOIR_VARIANTS = ["oo", "ah", "mm", "oh", "ee", "espeak", "eh"]
ESPEAK_VOICES = ["en+m1", "en+m2", "en+m4", "en+m5", "en+f1", "en+f2", "en+f3", "en+f5", "de+m1", "fr+f2", "it+m2"]


def choir_items(args):
    index, variant, seed = args
    rng = np.random.default_rng(seed)
    voices = int(rng.choice([1, 1, 2, 3, 4, 6, 8]))
    out = np.zeros(CLIP)
    notes = [(0.0, 2.5)] if rng.random() < 0.6 else [(s, 0.6) for s in np.arange(0, 2.5, float(rng.choice([0.6, 0.8, 1.2])))]
    low = int(rng.integers(45, 60)) if rng.random() < 0.5 else int(rng.integers(57, 72))
    for start, seconds in notes:
        length = seconds * rng.uniform(0.6, 1.0)
        root = low + int(rng.choice([0, 2, 4, 5, 7]))
        chord = [0, int(rng.choice([3, 4])), 7, 12] if voices > 2 and rng.random() < 0.5 else [0]
        for v in range(voices):
            pitch = root + chord[v % len(chord)]
            cents = rng.uniform(-20, 20) if voices > 1 else 0
            at = int((start + rng.uniform(0, 0.06)) * RATE)
            if variant == "espeak":
                x = espeak_vowel(rng, str(rng.choice(["oo", "ah", "oh", "mm"])), str(rng.choice(ESPEAK_VOICES)),
                                 int(rng.integers(20, 80)), length)
                x = shift(x, 100 * (pitch - low) + cents)
            else:
                x = formant_voice(rng, variant, hz(pitch) * 2 ** (cents / 1200), length)
            place(out, x * rng.uniform(0.6, 1), at)
    if voices > 1 and rng.random() < 0.5:
        out = chorus(rng, out)
    if voices >= 3:
        target = {"Choir": 1, "Singing": 0.8}
    else:
        target = {"Singing": 1, "Humming": 0.6 if variant == "mm" else 0.3, "Choir": 0.4 if voices == 2 else 0}
    target = {k: v for k, v in target.items() if v}
    return [(out.astype(np.float32), target, VOCALS, f"choir-{variant}-{'solo' if voices < 3 else 'ensemble'}")]


def amp(rng, x, gain):
    """A guitar amp and cabinet: pre-emphasis, soft clipping and a speaker-like band."""
    x = peak_eq(x, rng.uniform(600, 1200), rng.uniform(0, 8), 0.7)
    x = drive(x / (np.max(np.abs(x)) + 1e-9), gain)
    x = butter(x, rng.uniform(70, 120), "high")
    x = butter(x, rng.uniform(3000, 5500), "low", 4)
    return peak_eq(x, rng.uniform(1500, 3000), rng.uniform(-6, 6), 1.2)


GUITAR_VARIANTS = ["acoustic", "clean", "crunch", "lead", "gm-amp", "fuzz"]
GM_TRAINED_GUITARS = [24, 26, 27, 28, 30, 31]  # 25 and 29 are held out by make_tagger_data.py


def guitar_items(args):
    index, variant, seed = args
    rng = np.random.default_rng(seed)
    if variant == "gm-amp":
        program = int(rng.choice(GM_TRAINED_GUITARS))
        events, t = [(0, [0xC0, program])], 0.1
        chordal = rng.random() < 0.5
        while t < 2.4:
            root = int(rng.integers(40, 64))
            for k, c in enumerate([0, 7, 12] if chordal else [0]):
                events += [(t + 0.01 * k, [0x90, root + c, int(rng.integers(60, 127))]), (t + 0.4, [0x80, root + c, 0])]
            t += float(rng.choice([0.125, 0.25, 0.5]))
        clean = base.fit(base.render(events, 2.6)).astype(float)
        out = amp(rng, clean, rng.uniform(1, 20))
        return [(out.astype(np.float32), {"Guitar": 1, "Electric guitar": 1, "Distortion": 0.6}, GUITARS, "guitar-gm-amp")]
    out = np.zeros(CLIP)
    bright = rng.uniform(0.3, 0.9)
    strum = rng.random() < 0.5
    times, step = note_times(rng, (0.25, 0.5, 1.0) if strum else (0.125, 0.25, 0.5))
    if rng.random() < 0.3:
        times = times[:1]
    for t in times:
        root = int(rng.integers(40, 64))
        shape = [0, 7, 12, 16, 19, 24] if strum and variant == "acoustic" else [0, 7, 12] if strum else [0]
        gap = rng.uniform(0.006, 0.03)
        mute = rng.random() < 0.2
        for k, c in enumerate(shape):
            s = karplus(rng, hz(root + c), step * 2 + 0.5, bright, 0.98 if mute else rng.uniform(0.994, 0.999))
            place(out, s * rng.uniform(0.6, 1), int((t + k * gap) * RATE))
    if variant == "acoustic":
        for f in (rng.uniform(90, 120), rng.uniform(180, 250), rng.uniform(380, 500)):
            out = peak_eq(out, f, rng.uniform(3, 8), 2)
        target = {"Guitar": 1, "Acoustic guitar": 1, "Plucked string instrument": 0.8}
    else:
        gain = {"clean": rng.uniform(0.5, 1.5), "crunch": rng.uniform(3, 8), "lead": rng.uniform(10, 30),
                "fuzz": rng.uniform(20, 60)}[variant]
        if variant == "fuzz":
            out = np.abs(out) * 0.5 + out  # an octave-up rectifier, as fuzz pedals do
        out = amp(rng, out, gain)
        target = {"Guitar": 1, "Electric guitar": 1}
        if variant != "clean":
            target["Distortion"] = 0.9
    return [(out.astype(np.float32), target, GUITARS, f"guitar-{variant}")]


SYNTH_VARIANTS = ["supersaw", "lead", "pluck", "arp", "pwm"]


def synth_items(args):
    index, variant, seed = args
    rng = np.random.default_rng(seed)
    out = np.zeros(CLIP)
    pad = variant in ("supersaw", "pwm")
    times, step = ([0.0], 2.5) if pad or rng.random() < 0.3 else note_times(rng, (0.125, 0.25) if variant == "arp" else (0.25, 0.5))
    chord_base = int(rng.integers(52, 76))
    for t in times:
        length = step * rng.uniform(0.4, 1.0) if len(times) > 1 else rng.uniform(0.2, 2.4)
        root = chord_base + (int(rng.choice([0, 3, 7, 12, 15])) if variant == "arp" else int(rng.choice([0, 2, 5, 7, 9])))
        notes = [root, root + int(rng.choice([3, 4])), root + 7] if pad and rng.random() < 0.7 else [root]
        x = np.zeros(CLIP)
        for m in notes:
            if variant == "supersaw":
                x += sum(osc(rng, "saw", hz(m) * 2 ** (rng.uniform(-25, 25) / 1200)) for _ in range(5)) / 3
            elif variant == "pwm":
                x += osc(rng, "pulse", hz(m), width=0.3) + osc(rng, "pulse", hz(m) * 1.004, width=0.6)
            else:
                x += osc(rng, str(rng.choice(["saw", "square", "pulse", "tri"])), hz(m), width=rng.uniform(0.1, 0.5))
        cutoff = hz(root) * rng.uniform(2, 16) * (1 + rng.uniform(0, 4) * np.exp(-T / rng.uniform(0.05, 0.5)))
        x = lowpass(x, cutoff, rng.uniform(0.7, 4), upto=int((length + 0.9) * RATE))
        if variant in ("pluck", "arp"):
            e = env_adsr(length, 0.002, rng.uniform(0.05, 0.3), rng.uniform(0, 0.3), 0.1)
        elif pad:
            e = env_adsr(length, rng.uniform(0.05, 0.8), 1, 1, rng.uniform(0.2, 0.8))
        else:
            e = env_adsr(length, rng.uniform(0.005, 0.05), 0.3, rng.uniform(0.5, 1), 0.1)
        place(out, x * e, int(t * RATE))
    if rng.random() < 0.5:
        out = chorus(rng, out)
    return [(out.astype(np.float32), {"Synthesizer": 1}, SYNTHS, f"synth-{variant}")]


FX_VARIANTS = ["riser", "downer", "impact", "glitch", "vinyl", "wind", "sweep", "zap"]


def fx_items(args):
    index, variant, seed = args
    rng = np.random.default_rng(seed)
    seconds = rng.uniform(0.8, 2.5)
    shape = np.clip(T / seconds, 0, 1)
    if variant in ("riser", "downer"):
        up = shape if variant == "riser" else 1 - shape
        f = rng.uniform(80, 300) * 2 ** (up * rng.uniform(2, 5))
        x = rng.uniform(0, 1) * osc(rng, "saw", f) + lowpass(rng.standard_normal(CLIP), f * rng.uniform(3, 10), 2)
        x = x * (up if variant == "riser" else np.exp(-T / seconds)) * (T < seconds)
        target = {"Sound effect": 1, "Whoosh, swoosh, swish": 0.6}
    elif variant == "impact":
        boom = osc(rng, "sine", rng.uniform(35, 60) * (1 + 2 * np.exp(-T / 0.05))) * np.exp(-T / rng.uniform(0.4, 1.5))
        crash = butter(rng.standard_normal(CLIP), rng.uniform(300, 3000), "low") * np.exp(-T / rng.uniform(0.3, 1.2))
        x = drive(boom + rng.uniform(0.3, 1) * crash, rng.uniform(1, 4))
        target = {"Boom": 1, "Explosion": 0.6, "Sound effect": 0.8}
    elif variant == "glitch":  # stuttered fragments of a tone or noise, bit-crushed
        source = osc(rng, str(rng.choice(["saw", "square", "sine"])), rng.uniform(100, 2000) * (1 + rng.uniform(-0.5, 0.5) * np.sin(2 * np.pi * 8 * T))) \
            if rng.random() < 0.5 else rng.standard_normal(CLIP)
        x, at = np.zeros(CLIP), 0
        while at < CLIP:
            span = int(RATE * rng.uniform(0.01, 0.12))
            rep = int(rng.integers(1, 8))
            frag = source[int(rng.integers(0, CLIP - span)):][:span] * (rng.random() < 0.8)
            for _ in range(rep):
                place(x, frag * np.hanning(len(frag)) ** 0.2, at)
                at += span
        x = np.round(x * 8) / 8
        target = {"Sound effect": 1}
    elif variant == "vinyl":
        hiss = butter(rng.standard_normal(CLIP), 2000, "high") * rng.uniform(0.02, 0.2)
        crackle = (rng.random(CLIP) < rng.uniform(5, 60) / RATE) * rng.standard_normal(CLIP) * 3
        x = hiss + butter(crackle, 1000, "high")
        target = {"Static": 1, "Noise": 0.7}
    elif variant == "wind":
        slow = np.interp(T, np.linspace(0, 2.5, 8), rng.uniform(0.2, 1, 8))
        x = lowpass(rng.standard_normal(CLIP), rng.uniform(200, 800) * (1 + 2 * slow), rng.uniform(1, 5), "band") * slow
        target = {"Wind": 1, "Noise": 0.4}
    elif variant == "sweep":
        centre = np.geomspace(rng.uniform(100, 500), rng.uniform(4000, 12000), CLIP)
        if rng.random() < 0.5:
            centre = centre[::-1]
        x = lowpass(rng.standard_normal(CLIP) + rng.uniform(0, 1) * osc(rng, "saw", rng.uniform(50, 200)), centre, rng.uniform(2, 10)) * (T < seconds)
        target = {"Whoosh, swoosh, swish": 1, "Sound effect": 0.6}
    else:  # "zap": a fast fall of pitch
        f = rng.uniform(60, 200) + rng.uniform(1000, 5000) * np.exp(-T / rng.uniform(0.02, 0.2))
        x = osc(rng, str(rng.choice(["sine", "square", "saw"])), f) * np.exp(-T / rng.uniform(0.1, 0.5))
        target = {"Sound effect": 1, "Beep, bleep": 0.3}
    return [(x.astype(np.float32), target, FX, f"fx-{variant}")]


# (family, its variants, how many training clips)
FAMILIES = [(bass_items, BASS_VARIANTS, 1800), (drum_items, DRUM_VARIANTS, 1300), (organ_items, ORGAN_VARIANTS, 1000),
            (epiano_items, EPIANO_VARIANTS, 1000), (choir_items, CHOIR_VARIANTS, 1100),
            (guitar_items, GUITAR_VARIANTS, 1300), (synth_items, SYNTH_VARIANTS, 800), (fx_items, FX_VARIANTS, 1000)]
HELD_PER_FAMILY = 30
# Edition 1 is the first set made: ten kinds of electronic drum, half of them as loops. Edition 2 has twice as
# many drum clips, 70 % of them single hits, and adds noise hats, shakers, rides, congas, tabla-like drums,
# claves and long kicks, with toms and kicks of wider decay. The committed tagger is the mean of one network
# trained with each.
EDITION = 2


def main():
    global EDITION
    tool, out_dir = sys.argv[1], sys.argv[2]
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else SEED
    EDITION = int(sys.argv[4]) if len(sys.argv) > 4 else EDITION
    os.makedirs(out_dir, exist_ok=True)
    classes = subprocess.run([tool, "classes"], check=True, stdout=subprocess.PIPE, text=True).stdout
    index_of = {line.split("\t")[2]: int(line.split("\t")[0]) for line in classes.splitlines()}
    rng = random.Random(seed)
    jobs = []
    for func, variants, count in FAMILIES:
        count *= 2 if func is drum_items and EDITION == 2 else 1
        for i in range(count):  # every variant but the last, in turn
            jobs.append((func, (i, variants[i % (len(variants) - 1)], rng.randrange(1 << 30)), False))
        for i in range(HELD_PER_FAMILY if seed == SEED else 0):
            jobs.append((func, (i, variants[-1], rng.randrange(1 << 30)), True))
    seeds = [rng.randrange(1 << 30) for _ in jobs]
    with Pool(int(os.environ.get("TAGGER_JOBS", "4"))) as pool:
        results = pool.map(base.finish, [(f, a, s) for (f, a, _), s in zip(jobs, seeds)], chunksize=4)

    train_clips = open(os.path.join(out_dir, "train.f32"), "wb")
    labels, tags, truth_rows = [], [], []
    held_dir = os.path.join(out_dir, "held")
    os.makedirs(held_dir, exist_ok=True)
    for (_, _, held), items in zip(jobs, results):
        for clip, target, truth, tag in items:
            if not np.all(np.isfinite(clip)):
                continue
            if held:
                name = f"Audio {len(truth_rows) + 1:04d}.wav"
                audible = np.nonzero(np.abs(clip) > 1e-4)[0]
                clip = clip[:audible[-1] + 1] if len(audible) else clip
                pcm = scipy.signal.resample_poly(clip, 441, 320)
                scipy.io.wavfile.write(os.path.join(held_dir, name), 44100,
                                       np.clip(pcm * 32767, -32768, 32767).astype(np.int16))
                truth_rows.append((name, truth, tag))
                continue
            train_clips.write(np.ascontiguousarray(clip, np.float32).tobytes())
            labels.append({str(index_of[k]): v for k, v in target.items()})
            tags.append(tag)
    train_clips.close()
    with open(os.path.join(out_dir, "train.json"), "w") as f:
        json.dump({"samples": CLIP, "labels": labels, "tags": tags}, f)
    if truth_rows:
        with open(os.path.join(out_dir, "held.csv"), "w", newline="") as f:
            csv.writer(f).writerows([("file", "group", "source")] + truth_rows)
    print(f"{len(labels)} training clips, {len(truth_rows)} held-out files")


if __name__ == "__main__":
    main()
