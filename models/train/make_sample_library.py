# Makes a sample library of one-shots and loops, all of it here: kicks, snares, hats, claps, 808s and synth bass
# notes, percussion (hand drums, shakers, tambourines, bells), effects (risers, falls, impacts, zaps, sweeps,
# glitches, reversed sounds), sung vowels, and pitched notes synthesised in numpy, General MIDI
# drum notes and programs through fluidsynth with the General MIDI sound font (bass programs' low notes filed as
# 808s), the pieces of Hydrogen's drum kits, vocal chops cut from espeak-ng voices, and loops at known tempi and keys
# built from them (some of one bar at a brisk tempo, under 2 s); then copies of some files planted under other names
# (byte copies, and re-saved copies that hold the same audio in other bytes). One-shots are dressed as recordings
# and packs come: some in a small room, some with silence after them, some faint, some cut short, some pitched,
# shelved, driven, crushed or gated, every class alike. Every file's truth goes to truth.jsonl
# beside the library: its class, the generator that made it, whether that generator is held out of the class
# model's fitting, how the one-shot was dressed, its tempo and key when it has them, and the file it duplicates.
#
#   make_sample_library.py OUT_DIR [COUNT] [SEED]   (Debian's /usr/bin/python3; COUNT defaults to 20000)
#
# COUNT sets the shares rather than the files: a twelfth of it are copies, a quarter loops, and each source of
# one-shots makes its share of the rest (the synthesised variants together nine tenths of it, the kits, General
# MIDI and voices their own shares on top), so a library holds about five files for every four of COUNT; 12000
# and seed 73 make 15,099 files. The same COUNT and SEED make the same library however many WORKERS make it.
#
# Held out, for judging only: one synthesised variant of each class, three Hydrogen kits, the General MIDI jazz
# kit, the programs and the bass program below, and two espeak-ng voices. One-shots are mostly named neutrally, so
# that only their sound can say what they are.
import json, os, random, re, shutil, subprocess, sys, tempfile
from multiprocessing import Pool

import numpy as np
import scipy.io.wavfile
import scipy.signal

import midi_file

RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
KITS = "/usr/share/hydrogen/data/drumkits"
HELD_SYNTH = {"kick-c", "snare-b", "hat-b", "clap-b", "808-c", "perc-conga", "fx-zap", "note-pluck"}
HELD_KITS = {"ColomboAcousticDrumkit", "HardElectro1", "Millo_MultiLayered3"}
HELD_GM_KITS = {32}
HELD_PROGRAMS = {1, 25, 41, 57, 73}
TRAIN_PROGRAMS = [0, 4, 11, 19, 24, 40, 48, 56, 64, 71, 80, 88]
# Bass programs play low notes, which the library files as 808s (bass one-shots), as a name with "bass" does.
BASS_PROGRAMS = [32, 33, 34, 35, 36, 37, 38, 87]
HELD_BASS_PROGRAMS = {39}
VOICES = ["en+m1", "en+m2", "en+f1", "en+f2", "en+f3", "de+m1", "fr+f1", "es+m1"]
HELD_VOICES = {"en+m3", "en+f4"}
KEYS = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]

# General MIDI drum notes by class.
GM_CLASS = {35: "kick", 36: "kick", 38: "snare", 40: "snare", 37: "snare", 39: "clap", 42: "hat", 44: "hat",
            46: "hat", 49: "hat", 51: "hat", 57: "hat", 41: "perc", 43: "perc", 45: "perc", 47: "perc", 48: "perc",
            50: "perc", 56: "perc", 60: "perc", 61: "perc", 62: "perc", 63: "perc", 64: "perc", 69: "perc",
            70: "perc", 75: "perc", 76: "perc", 77: "perc", 52: "hat", 53: "hat", 55: "hat", 59: "hat", 54: "perc",
            65: "perc", 66: "perc", 67: "perc", 68: "perc", 80: "perc", 81: "perc"}
GM_KITS = [0, 8, 16, 24, 25, 32, 40, 48]

# Hydrogen kit pieces by the words of their instrument's name in the kit's drumkit.xml, else of their file name;
# the first that matches. A piece no word places (an empty or numbered instrument, "Sample: ...") is left out
# rather than guessed, and so are effects and voices.
KIT_WORDS = [("fx", None), ("zap", None), ("noise", None), ("vox", None), ("voice", None), ("whistle", None),
             ("waterglass", None), ("clap", "clap"), ("snap", "clap"),
             ("kick", "kick"), ("bass drum", "kick"), ("bassdrum", "kick"), ("kik", "kick"), ("snare", "snare"),
             ("rim", "snare"), ("stick", "snare"), ("hat", "hat"), ("hh", "hat"), ("crash", "hat"), ("ride", "hat"),
             ("cym", "hat"), ("splash", "hat"), ("china", "hat"), ("tom", "perc"), ("conga", "perc"),
             ("bongo", "perc"), ("cow", "perc"), ("tamb", "perc"), ("shak", "perc"), ("clave", "perc"),
             ("block", "perc"), ("tabla", "perc"), ("djembe", "perc"), ("agogo", "perc"), ("cajon", "perc"),
             ("maraca", "perc"), ("bell", "perc"), ("click", "perc"), ("sangban", "perc"), ("dununba", "perc"),
             ("kenkeni", "perc"), ("drum", "perc"), ("perc", "perc")]
# Short tokens that only count as whole words of a file name ("BD_01", "sn-3"), never inside another word.
KIT_TOKENS = [("bd", "kick"), ("sd", "snare"), ("sn", "snare"), ("hh", "hat"), ("rd", "hat"), ("cb", "hat"),
              ("tm", "perc"), ("bl", "hat")]
KIT_FILES = (".wav", ".flac", ".aif", ".aiff")

NEUTRAL = ["smp", "take", "hit", "one", "sound", "cut", "item", "piece", "bit", "src"]


def env(n, decay, attack=0.002):
    t = np.arange(n) / RATE
    a = np.minimum(1.0, t / max(attack, 1e-4))
    return a * np.exp(-t / decay)


def noise(rng, n):
    return rng.standard_normal(n)


def band(x, lo, hi, order=2):
    lo = max(lo, 20.0)
    hi = min(hi, RATE / 2 - 100)
    sos = scipy.signal.butter(order, [lo, hi], btype="band", fs=RATE, output="sos")
    return scipy.signal.sosfilt(sos, x)


def high(x, f, order=2):
    return scipy.signal.sosfilt(scipy.signal.butter(order, f, btype="high", fs=RATE, output="sos"), x)


def low(x, f, order=2):
    return scipy.signal.sosfilt(scipy.signal.butter(order, f, btype="low", fs=RATE, output="sos"), x)


def sweep(f0, f1, n, rate_of_fall):
    t = np.arange(n) / RATE
    f = f1 + (f0 - f1) * np.exp(-t * rate_of_fall)
    return np.sin(2 * np.pi * np.cumsum(f) / RATE)


def resonate(x, freqs, taus, gains):
    """x through a bank of two-pole resonators, one a mode: each rings at its frequency and dies in its own time
    (tau, s), as a struck plate's or a head's modes do, instead of being a sine switched on."""
    y = np.zeros(len(x))
    for f, tau, g in zip(freqs, taus, gains):
        if f >= RATE / 2 - 200:
            continue
        radius = np.exp(-1.0 / (max(tau, 1e-4) * RATE))
        w = 2 * np.pi * f / RATE
        y += g * (1 - radius) * scipy.signal.lfilter([1.0], [1.0, -2 * radius * np.cos(w), radius * radius], x)
    return y


def soft_push(n, width, at=0):
    """A rounded push of `width` seconds (a felt beater's or a palm's), as a resonator's excitation."""
    m = max(2, int(RATE * width))
    x = np.zeros(n)
    x[at: at + m] = np.sin(np.pi * np.arange(m) / m)[: n - at]
    return x


def norm(x, rng, peak=None):
    x = np.asarray(x, np.float64)
    m = np.max(np.abs(x)) or 1.0
    return x / m * (peak if peak is not None else rng.uniform(0.3, 0.98))


# --- Synthesised one-shots, by variant -----------------------------------------------------------------------

def synth(kind, rng):
    r = rng.uniform
    if kind == "kick-a":
        n = int(RATE * r(0.25, 0.8))
        x = sweep(r(120, 220), r(40, 60), n, r(20, 45)) * env(n, r(0.08, 0.3))
        x[: int(RATE * 0.004)] += noise(rng, int(RATE * 0.004)) * 0.3
    elif kind == "kick-b":
        n = int(RATE * r(0.3, 1.0))
        x = np.tanh(r(2, 6) * sweep(r(150, 300), r(45, 65), n, r(25, 60)) * env(n, r(0.1, 0.35)))
    elif kind == "kick-c":
        n = int(RATE * r(0.2, 0.6))
        x = low(noise(rng, n), r(90, 160), 4) * env(n, r(0.05, 0.15)) * 6 + sweep(100, 50, n, 30) * env(n, 0.1)
    elif kind == "snare-a":
        n = int(RATE * r(0.15, 0.5))
        x = (np.sin(2 * np.pi * r(160, 260) * np.arange(n) / RATE) * env(n, r(0.03, 0.08)) * r(0.3, 0.8)
             + band(noise(rng, n), r(1500, 3000), r(6000, 10000)) * env(n, r(0.06, 0.18)))
    elif kind == "snare-b":
        n = int(RATE * r(0.12, 0.4))
        x = band(noise(rng, n), r(400, 900), r(3000, 5000), 3) * env(n, r(0.04, 0.12)) + \
            sweep(r(300, 400), r(180, 220), n, 40) * env(n, 0.03) * 0.5
    elif kind == "hat-a":
        n = int(RATE * r(0.05, 0.9))
        x = high(noise(rng, n), r(6000, 9000), 4) * env(n, r(0.02, 0.35), 0.0005)
    elif kind == "hat-b":
        n = int(RATE * r(0.08, 1.2))
        t = np.arange(n) / RATE
        x = sum(np.sign(np.sin(2 * np.pi * f * t)) for f in (205.3, 304.4, 369.6, 522.7, 540, 800))
        x = high(x, r(7000, 9500), 4) * env(n, r(0.03, 0.5), 0.0005)
    elif kind == "snare-c":
        # Two body tones a fifth apart under a mid-band noise burst, as a drum machine's snare.
        n = int(RATE * r(0.12, 0.45))
        t = np.arange(n) / RATE
        f = r(170, 330)
        x = ((np.sin(2 * np.pi * f * t) + 0.6 * np.sin(2 * np.pi * f * 1.5 * t)) * env(n, r(0.02, 0.06)) * r(0.4, 1.0)
             + band(noise(rng, n), r(600, 1500), r(4000, 9000), 2) * env(n, r(0.04, 0.15)))
    elif kind == "clap-c":
        # One burst with a room tail: a clap without its flams.
        n = int(RATE * r(0.15, 0.7))
        tail = env(n, r(0.05, 0.25)) * r(0.2, 0.6)
        x = band(noise(rng, n), r(700, 1400), r(2500, 6000), 2) * (env(n, r(0.005, 0.015)) + tail)
    elif kind == "hat-c":
        # Ring-modulated tones high-passed: a metallic hat or ride.
        n = int(RATE * r(0.06, 1.5))
        t = np.arange(n) / RATE
        f = r(300, 600)
        x = np.sin(2 * np.pi * f * t) * np.sin(2 * np.pi * f * r(1.3, 3.7) * t) + 0.5 * noise(rng, n)
        x = high(x, r(5000, 9000), 4) * env(n, r(0.02, 0.6), 0.0005)
    elif kind == "clap-a":
        n = int(RATE * r(0.2, 0.6))
        e = np.zeros(n)
        for k in range(rng.integers(3, 5)):
            s = int(RATE * 0.011 * k)
            e[s:] += np.exp(-np.arange(n - s) / RATE / 0.006)
        e += env(n, r(0.08, 0.2)) * 0.5
        x = band(noise(rng, n), r(800, 1200), r(2500, 4000)) * e
    elif kind == "clap-b":
        n = int(RATE * r(0.25, 0.8))
        x = band(noise(rng, n), r(1000, 1500), r(3000, 5000)) * (env(n, 0.01) + env(n, r(0.1, 0.3)) * 0.4)
    elif kind == "808-a":
        n = int(RATE * r(0.8, 2.0))
        x = sweep(r(60, 110), r(30, 60), n, r(4, 12)) * env(n, r(0.4, 1.2), 0.003)
    elif kind == "808-b":
        n = int(RATE * r(0.6, 1.8))
        x = np.tanh(r(1.5, 4) * sweep(r(70, 120), r(35, 65), n, r(6, 15))) * env(n, r(0.3, 1.0), 0.002)
    elif kind == "808-c":
        n = int(RATE * r(0.7, 2.0))
        f = r(35, 70)
        t = np.arange(n) / RATE
        x = (2 * np.abs(2 * ((f * t) % 1) - 1) - 1) * env(n, r(0.4, 1.0), 0.004)
        x = low(x, 300, 2)
    elif kind == "perc-tom":
        n = int(RATE * r(0.2, 0.9))
        x = sweep(r(100, 320), r(70, 250), n, r(8, 20)) * env(n, r(0.08, 0.3))
    elif kind == "perc-cowbell":
        n = int(RATE * r(0.15, 0.6))
        t = np.arange(n) / RATE
        f = r(500, 600)
        x = band(np.sign(np.sin(2 * np.pi * f * t)) + np.sign(np.sin(2 * np.pi * f * 1.48 * t)), 400, 4000) * env(n, r(0.05, 0.2))
    elif kind == "perc-shaker":
        n = int(RATE * r(0.1, 0.4))
        e = np.sin(np.pi * np.arange(n) / n) ** 2
        x = high(noise(rng, n), r(3000, 6000), 3) * e
    elif kind == "perc-block":
        n = int(RATE * r(0.05, 0.25))
        x = np.sin(2 * np.pi * r(700, 1800) * np.arange(n) / RATE) * env(n, r(0.01, 0.04), 0.0005)
    elif kind == "perc-conga":
        n = int(RATE * r(0.2, 0.7))
        x = (sweep(r(250, 400), r(180, 320), n, 30) * env(n, r(0.06, 0.2))
             + band(noise(rng, n), 200, 2000) * env(n, 0.01) * 0.4)
    elif kind == "fx-riser":
        n = int(RATE * r(0.8, 2.0))
        t = np.arange(n) / n
        x = band(noise(rng, n), 300, 9000) * t ** 2 + sweep(r(200, 400), r(2000, 4000), n, -2.0 / (n / RATE)) * t * 0.3
    elif kind == "fx-impact":
        n = int(RATE * r(0.8, 2.0))
        x = sweep(r(80, 120), 30, n, 3) * env(n, r(0.4, 1.0)) + low(noise(rng, n), 2000) * env(n, r(0.1, 0.5)) * 2
    elif kind == "fx-down":
        n = int(RATE * r(0.6, 2.0))
        t = np.arange(n) / n
        x = band(noise(rng, n), 200, 8000) * (1 - t) ** 2 + sweep(r(1500, 3000), r(80, 200), n, r(1, 3)) * (1 - t) * 0.4
    elif kind == "fx-glitch":
        n = int(RATE * r(0.3, 1.5))
        x = np.repeat(rng.uniform(-1, 1, n // 64 + 1), 64)[:n] * (rng.random(n) < 0.5)
        x = np.round(x * 4) / 4
    elif kind == "fx-zap":
        n = int(RATE * r(0.1, 0.6))
        x = sweep(r(3000, 6000), r(100, 300), n, r(15, 40)) * env(n, r(0.05, 0.3))
    elif kind == "fx-laser":
        # A zap made another way: a straight (not exponential) fall of a buzzy tone with a wobble.
        n = int(RATE * r(0.1, 0.7))
        t = np.arange(n) / RATE
        f = np.linspace(r(2000, 7000), r(80, 400), n) * (1 + 0.05 * np.sin(2 * np.pi * r(10, 40) * t))
        phase = 2 * np.pi * np.cumsum(f) / RATE
        x = (np.sin(phase) + r(0.2, 0.6) * np.sign(np.sin(phase))) * env(n, r(0.05, 0.4))
    elif kind == "fx-pew":
        # A zap made a third way: a clean sine falling along a geometric curve, faded out in a straight line.
        n = int(RATE * r(0.08, 0.8))
        f = np.geomspace(r(1500, 9000), r(50, 600), n)
        t = np.arange(n) / n
        x = np.sin(2 * np.pi * np.cumsum(f) / RATE) * (1 - t) * np.minimum(1, np.arange(n) / (RATE * 0.002))
        if rng.random() < 0.5:
            x = x + r(0.1, 0.4) * np.sin(4 * np.pi * np.cumsum(f) / RATE) * (1 - t)
    elif kind == "fx-sweep":
        # A clean sine sweep, rising or falling, held level.
        n = int(RATE * r(0.3, 2.0))
        f0, f1 = r(100, 600), r(2000, 8000)
        if rng.random() < 0.5:
            f0, f1 = f1, f0
        f = np.geomspace(f0, f1, n)
        x = np.sin(2 * np.pi * np.cumsum(f) / RATE) * np.minimum(1, np.arange(n)[::-1] / (RATE * 0.02))
    elif kind == "fx-whoosh":
        # Noise through a band that moves up and back.
        n = int(RATE * r(0.5, 2.0))
        t = np.arange(n) / n
        centre = r(300, 800) * (r(4, 12) ** np.sin(np.pi * t))
        x = np.zeros(n)
        step = 2048
        src = noise(rng, n)
        for at in range(0, n, step):
            c = float(centre[at])
            x[at: at + step] = band(src[max(0, at - step): at + step], c * 0.7, c * 1.4)[-len(src[at: at + step]):]
        x = x * np.sin(np.pi * t) ** 2
    elif kind == "fx-reverse":
        # A reversed hit: a decaying noise and tone, played backwards.
        n = int(RATE * r(0.4, 1.8))
        y = (band(noise(rng, n), r(200, 600), r(4000, 9000)) * env(n, r(0.1, 0.5))
             + sweep(r(100, 300), r(50, 90), n, 5) * env(n, r(0.2, 0.6)) * r(0, 1))
        x = y[::-1]
    elif kind == "fx-burst":
        # A burst of noise with a slow swell and a hard stop, or a gated stutter.
        n = int(RATE * r(0.2, 1.5))
        x = band(noise(rng, n), r(100, 1000), r(5000, 15000))
        if rng.random() < 0.5:
            x = x * (np.arange(n) / n) ** r(0.3, 2)
        else:
            gate = (np.floor(np.arange(n) / (RATE * r(0.02, 0.08))) % 2) == 0
            x = x * gate * env(n, r(0.3, 1.0))
    elif kind == "kick-d":
        # An acoustic bass drum: a low head with a beater click and a boomy tail, often long.
        n = int(RATE * r(0.3, 1.3))
        f = r(45, 80)
        t = np.arange(n) / RATE
        head = np.sin(2 * np.pi * np.cumsum(f * (1 + 0.4 * np.exp(-t * r(20, 60)))) / RATE) * env(n, r(0.08, 0.35))
        click = band(noise(rng, n), 1500, 6000) * env(n, r(0.002, 0.006), 0.0003) * r(0.2, 0.8)
        x = head + click + low(noise(rng, n), 250) * env(n, r(0.03, 0.1)) * r(0.5, 2)
    elif kind == "snare-d":
        # An acoustic snare: two head modes and the wires' long noise.
        n = int(RATE * r(0.2, 0.9))
        t = np.arange(n) / RATE
        f = r(170, 260)
        heads = (np.sin(2 * np.pi * f * t) + 0.5 * np.sin(2 * np.pi * f * r(1.5, 1.7) * t)) * env(n, r(0.03, 0.1))
        wires = band(noise(rng, n), r(1500, 3000), r(7000, 12000)) * env(n, r(0.08, 0.35))
        x = heads * r(0.3, 1.0) + wires
    elif kind == "clap-d":
        # A finger snap: one very short bright burst with a thin ring.
        n = int(RATE * r(0.1, 0.4))
        t = np.arange(n) / RATE
        x = (band(noise(rng, n), r(1500, 2500), r(4000, 8000)) * env(n, r(0.008, 0.03), 0.0004)
             + np.sin(2 * np.pi * r(1800, 3200) * t) * env(n, r(0.01, 0.03), 0.0004) * r(0.1, 0.5))
    elif kind == "hat-ride":
        # A ride: many inharmonic partials high up, each dying at its own rate, with a bell and a stick tick.
        n = int(RATE * r(0.8, 2.0))
        t = np.arange(n) / RATE
        x = np.zeros(n)
        for _ in range(30):
            f = np.exp(r(np.log(2500), np.log(14000)))
            x += r(0.2, 1) * np.sin(2 * np.pi * f * t + r(0, 6.3)) * np.exp(-t / r(0.2, 1.5))
        bell = r(500, 1100)
        x += r(0, 2) * sum(np.sin(2 * np.pi * bell * h * t) for h in (1, 2.08, 3.27)) * np.exp(-t / r(0.3, 1.0))
        x = high(x, 400) + band(noise(rng, n), 3000, 12000) * env(n, 0.01, 0.0003) * 3
    elif kind == "hat-crash":
        # A crash: a wash of high noise and partials that swells for a moment and dies slowly.
        n = int(RATE * r(1.0, 2.0))
        t = np.arange(n) / RATE
        x = band(noise(rng, n), r(1500, 3000), 15000) * env(n, r(0.4, 1.5), r(0.002, 0.01))
        for _ in range(20):
            f = np.exp(r(np.log(1500), np.log(9000)))
            x += r(0.05, 0.3) * np.sin(2 * np.pi * f * t) * np.exp(-t / r(0.3, 1.2))
    elif kind == "perc-tabla":
        # A tabla: the small drum's ringing harmonic head, or the large one's low stroke with its pitch glide.
        n = int(RATE * r(0.25, 1.3))
        t = np.arange(n) / RATE
        if rng.random() < 0.5:
            f = r(280, 650)
            drift = 1 - 0.02 * (1 - np.exp(-t * 20))
            x = sum(a * np.sin(2 * np.pi * np.cumsum(f * h * drift) / RATE) * np.exp(-t / (r(0.1, 0.6) / h ** 0.5))
                    for h, a in ((1, 1), (2, 0.6), (3, 0.4), (4, 0.25), (5, 0.15)))
        else:
            f0 = r(70, 150)
            f = f0 * (1 + r(-0.25, 0.6) * (1 - np.exp(-t * r(3, 12))))
            x = (np.sin(2 * np.pi * np.cumsum(f) / RATE) + 0.3 * np.sin(4 * np.pi * np.cumsum(f) / RATE)) * \
                env(n, r(0.12, 0.6))
        x = x + band(noise(rng, n), 800, 5000) * env(n, r(0.003, 0.01), 0.0003) * r(0.2, 1)
    elif kind == "perc-tom2":
        # An acoustic tom: a head's inharmonic modes with a small pitch fall and a stick's attack.
        n = int(RATE * r(0.3, 1.5))
        t = np.arange(n) / RATE
        f = r(70, 260)
        fall = 1 + r(0.03, 0.12) * np.exp(-t * r(10, 30))
        x = sum(a * np.sin(2 * np.pi * np.cumsum(f * m * fall) / RATE) * np.exp(-t / (r(0.12, 0.6) / m))
                for m, a in ((1, 1), (1.59, 0.5), (2.14, 0.35), (2.3, 0.3), (2.65, 0.2)))
        x = x + band(noise(rng, n), 1000, 6000) * env(n, r(0.003, 0.01), 0.0003) * r(0.2, 0.8)
    elif kind == "808-d":
        # A synth bass note: a saw or square through a closing low-pass, held and then let go.
        n = int(RATE * r(0.25, 2.0))
        t = np.arange(n) / RATE
        f = 440 * 2 ** ((rng.integers(28, 52) - 69) / 12)
        wave = 2 * ((f * t) % 1) - 1 if rng.random() < 0.5 else np.sign(np.sin(2 * np.pi * f * t))
        cut = r(300, 1500)
        x = low(wave, cut, 2) * 0.6 + low(wave, cut * 0.3, 2) * 0.4
        hold = r(0.1, 1.0)
        x = x * np.minimum(1, t / 0.003) * np.where(t < hold, 1.0, np.exp(-(t - hold) / r(0.05, 0.4)))
    elif kind == "fx-vinyl":
        # Record noise: hiss and the crackle of dust.
        n = int(RATE * r(0.6, 2.0))
        x = high(noise(rng, n), r(1000, 4000)) * r(0.02, 0.1)
        clicks = np.zeros(n)
        at = rng.integers(0, n, int(r(10, 80) * n / RATE))
        clicks[at] = rng.uniform(-1, 1, len(at))
        x = x + band(clicks, 500, 10000) * r(2, 6)
    elif kind == "fx-applause":
        # Applause: many claps at random moments, swelling and fading.
        n = int(RATE * r(0.8, 2.0))
        src = np.zeros(n)
        for at in rng.integers(0, n, int(r(40, 200) * n / RATE)):
            m = min(n - at, int(RATE * 0.02))
            src[at: at + m] += noise(rng, m) * np.exp(-np.arange(m) / (RATE * 0.004)) * r(0.3, 1)
        x = band(src, r(600, 1200), r(4000, 8000)) * np.sin(np.pi * np.arange(n) / n) ** r(0.3, 1.5)
    elif kind == "fx-scratch":
        # A scratch: a short sound read back and forth as a hand moves a record.
        n = int(RATE * r(0.3, 1.5))
        m = int(RATE * r(0.2, 0.6))
        src = band(noise(rng, m), 200, 6000) * 0.3 + sweep(r(300, 900), r(100, 300), m, 5)
        t = np.arange(n) / RATE
        pos = (0.5 + 0.45 * np.sin(2 * np.pi * r(2, 8) * t + r(0, 6.3))) * (m - 1)
        x = src[pos.astype(int)] * np.minimum(1, np.abs(np.gradient(pos)) / r(0.5, 2))
    elif kind == "fx-boom":
        # An explosion: a burst of low noise with a long rumbling tail.
        n = int(RATE * r(1.0, 2.0))
        x = low(noise(rng, n), r(200, 1500), 3) * env(n, r(0.3, 1.0), r(0.002, 0.02)) + \
            band(noise(rng, n), 500, 6000) * env(n, r(0.02, 0.08)) * r(0.1, 0.5)
    elif kind == "kick-e":
        # A processed kick: a fast pitch drop driven into a clipper, a bright beater click, and a tail that may run
        # long (a kick left to ring is no 808: its pitch falls within a few hundredths of a second).
        n = int(RATE * r(0.25, 1.4))
        t = np.arange(n) / RATE
        body = sweep(r(250, 500), r(42, 70), n, r(35, 90)) * env(n, r(0.12, 0.5), 0.0005)
        x = np.tanh(r(1.5, 8) * body)
        x = x + high(noise(rng, n), r(2000, 5000)) * env(n, r(0.002, 0.008), 0.0002) * r(0.3, 1.2)
        if rng.random() < 0.5:
            x = x * (1 + r(0.5, 2) * np.exp(-t / 0.01))  # a transient shaper's snap
    elif kind == "kick-f":
        # A soft, hollow electronic kick: a low sine with little pitch movement, a rounded attack and a short body.
        n = int(RATE * r(0.15, 0.7))
        t = np.arange(n) / RATE
        f = r(50, 95)
        x = np.sin(2 * np.pi * np.cumsum(f * (1 + r(0.2, 1.0) * np.exp(-t * r(40, 120)))) / RATE)
        x = low(x * env(n, r(0.06, 0.25), r(0.001, 0.004)), r(200, 600), 2)
        if rng.random() < 0.5:
            x = x + band(noise(rng, n), 100, 800) * env(n, 0.015, 0.001) * r(0.1, 0.4)
    elif kind == "perc-tamb":
        # A tambourine: jingles, many bright inharmonic rings in a cluster, struck once or shaken a few times.
        n = int(RATE * r(0.2, 1.2))
        t = np.arange(n) / RATE
        jingle = sum(np.sin(2 * np.pi * np.exp(r(np.log(5000), np.log(12000))) * t + r(0, 6.3)) for _ in range(12))
        jingle = jingle + high(noise(rng, n), 5000, 2) * 2
        e = np.zeros(n)
        for k in range(int(rng.integers(1, 4))):
            s = int(RATE * k * r(0.08, 0.18))
            if s < n:
                e[s:] += np.exp(-np.arange(n - s) / RATE / r(0.04, 0.2)) * r(0.5, 1)
        x = jingle * e + band(noise(rng, n), 200, 1200) * env(n, 0.01, 0.0005) * r(0, 0.5)
    elif kind == "perc-triangle":
        # A triangle or small bell: a few high, nearly harmonic partials ringing long after a light strike.
        n = int(RATE * r(0.5, 2.0))
        t = np.arange(n) / RATE
        f = r(900, 2500)
        x = sum(a * np.sin(2 * np.pi * f * h * t) * np.exp(-t / r(0.2, 1.5))
                for h, a in ((1, 1), (2.05, 0.6), (3.1, 0.4), (4.2, 0.3), (5.4, 0.2)))
        x = x + high(noise(rng, n), 4000) * env(n, 0.003, 0.0002) * r(0.2, 1)
    elif kind == "perc-clave":
        # Claves or a rim of wood: one short, high, woody tone with a second mode.
        n = int(RATE * r(0.06, 0.35))
        t = np.arange(n) / RATE
        f = r(1800, 3200)
        x = (np.sin(2 * np.pi * f * t) + 0.3 * np.sin(2 * np.pi * f * r(2.6, 3.2) * t)) * env(n, r(0.01, 0.05), 0.0002)
    elif kind == "perc-bongo":
        # A bongo or a slapped hand drum: a high head with a quick pitch fall and the skin's slap.
        n = int(RATE * r(0.12, 0.6))
        t = np.arange(n) / RATE
        f = r(350, 750)
        x = sum(a * np.sin(2 * np.pi * np.cumsum(f * m * (1 + 0.15 * np.exp(-t * 40))) / RATE) *
                np.exp(-t / (r(0.04, 0.2) / m)) for m, a in ((1, 1), (1.5, 0.4), (2.1, 0.25)))
        x = x + band(noise(rng, n), 1000, 7000) * env(n, r(0.004, 0.015), 0.0002) * r(0.3, 1.5)
    elif kind == "perc-cowbell2":
        # A drum machine's cowbell: two square waves a little over a fifth apart through a band, with a quick drop
        # and a longer ring.
        n = int(RATE * r(0.2, 1.0))
        t = np.arange(n) / RATE
        f = r(520, 580)
        x = np.sign(np.sin(2 * np.pi * f * t)) + np.sign(np.sin(2 * np.pi * f * r(1.45, 1.52) * t))
        x = band(x, r(600, 900), r(2500, 4000), 3) * (env(n, 0.015, 0.0005) * 0.6 + env(n, r(0.1, 0.4)) * 0.4)
    elif kind == "perc-fuzz-tom":
        # An electronic tom through distortion: a falling low tone clipped hard.
        n = int(RATE * r(0.2, 1.2))
        x = np.tanh(r(3, 12) * sweep(r(150, 400), r(60, 160), n, r(6, 20)) * env(n, r(0.08, 0.4)))
        x = low(x, r(1500, 5000), 2)
    elif kind == "fx-noise-sweep":
        # White noise through a resonant band that sweeps up or down, held level.
        n = int(RATE * r(0.6, 2.0))
        t = np.arange(n) / n
        lo, hi = r(150, 500), r(4000, 12000)
        centre = lo * (hi / lo) ** (t if rng.random() < 0.5 else 1 - t)
        src = noise(rng, n)
        x = np.zeros(n)
        step = 1024
        for at in range(0, n, step):
            c = float(centre[at])
            x[at: at + step] = band(src[max(0, at - step): at + step], c * 0.85, c * 1.2)[-len(src[at: at + step]):]
        x = x * np.minimum(1, np.minimum(np.arange(n), np.arange(n)[::-1]) / (RATE * 0.05))
    elif kind == "fx-zap-fm":
        # A zap made by frequency modulation: a carrier falling fast with a bright modulator dying away.
        n = int(RATE * r(0.08, 0.6))
        t = np.arange(n) / RATE
        f = r(100, 400) + r(1500, 6000) * np.exp(-t * r(10, 50))
        index = r(1, 6) * np.exp(-t * r(5, 30))
        phase = 2 * np.pi * np.cumsum(f) / RATE
        x = np.sin(phase + index * np.sin(phase * r(1, 3.5))) * env(n, r(0.05, 0.3), 0.0005)
    elif kind == "fx-blip":
        # Blips and chirps: one to four very short tone glides, up or down, of a sine or a square.
        n = int(RATE * r(0.1, 0.8))
        x = np.zeros(n)
        count = int(rng.integers(1, 5))
        square = rng.random() < 0.5
        for k in range(count):
            m = int(RATE * r(0.02, 0.12))
            s = int(k * n / count)
            m = min(m, n - s)
            f = np.geomspace(r(300, 3000), r(300, 6000), m)
            y = np.sin(2 * np.pi * np.cumsum(f) / RATE)
            x[s: s + m] += (np.sign(y) * 0.5 if square else y) * np.exp(-np.arange(m) / (m / 3))
    elif kind == "fx-stutter":
        # A glitch made of repeats: a short piece of a tone or noise played again and again, ever shorter, and
        # crushed to a few bits.
        n = int(RATE * r(0.3, 1.6))
        piece = int(RATE * r(0.03, 0.12))
        t = np.arange(piece) / RATE
        src = (np.sign(np.sin(2 * np.pi * r(80, 800) * t)) * 0.6 + band(noise(rng, piece), 300, 8000) * r(0, 1))
        x = np.zeros(n)
        at, length = 0, piece
        while at < n and length > 40:
            part = src[:length][: n - at]
            x[at: at + len(part)] = part
            at += length
            length = int(length * r(0.75, 1.0))
        x = np.round(x * r(2, 8)) / 8
    elif kind == "fx-revcymbal":
        # A reversed cymbal or reversed note: a wash that swells to a hard stop.
        n = int(RATE * r(0.5, 2.0))
        t = np.arange(n) / RATE
        if rng.random() < 0.6:
            y = band(noise(rng, n), r(1500, 4000), 15000) * env(n, r(0.3, 1.0), 0.002)
            for _ in range(10):
                y += r(0.05, 0.3) * np.sin(2 * np.pi * np.exp(r(np.log(2000), np.log(9000))) * t) * np.exp(-t / r(0.3, 1))
        else:
            f = 440 * 2 ** ((rng.integers(48, 80) - 69) / 12)
            y = sum(a * np.sin(2 * np.pi * f * h * t) for h, a in ((1, 1), (2, 0.5), (3, 0.3))) * env(n, r(0.2, 0.8))
        x = y[::-1]
    elif kind == "fx-impact2":
        # A cinematic hit: a noise crack, a sub that drops away, and a long dark tail.
        n = int(RATE * r(1.0, 2.0))
        t = np.arange(n) / RATE
        x = (sweep(r(60, 110), r(25, 40), n, r(1, 4)) * env(n, r(0.5, 1.5), 0.001) * r(0.6, 1.2)
             + band(noise(rng, n), 300, 9000) * env(n, r(0.01, 0.05), 0.0003) * r(1, 3)
             + low(noise(rng, n), r(300, 1200), 2) * env(n, r(0.3, 1.2)) * r(0.3, 1))
    elif kind == "fx-riser2":
        # A synth riser: a detuned saw climbing in pitch with its filter opening, sometimes with noise under it.
        n = int(RATE * r(0.8, 2.0))
        t = np.arange(n) / n
        f = r(100, 400) * (r(4, 16) ** t)
        phase = np.cumsum(f) / RATE
        x = (2 * (phase % 1) - 1) + (2 * ((phase * 1.01) % 1) - 1)
        x = np.concatenate([low(x[i: i + 2048], 300 + 12000 * float(t[i]) ** 2, 2) for i in range(0, n, 2048)])
        x = x * t ** r(0.5, 2) + band(noise(rng, n), 1000, 12000) * t ** 2 * r(0, 0.6)
    elif kind == "808-e":
        # A reese bass: detuned saws low-passed, held for most of the note.
        n = int(RATE * r(0.4, 2.0))
        t = np.arange(n) / RATE
        f = 440 * 2 ** ((rng.integers(26, 50) - 69) / 12)
        d = r(0.003, 0.015)
        x = sum(2 * ((f * (1 + k * d) * t + r(0, 1)) % 1) - 1 for k in (-1, 0, 1))
        x = low(x, r(250, 900), 2)
        hold = r(0.2, 1.5)
        x = x * np.minimum(1, t / 0.005) * np.where(t < hold, 1.0, np.exp(-(t - hold) / r(0.05, 0.3)))
    elif kind == "808-f":
        # An acid or plucked synth bass: a saw through a resonant low-pass whose cutoff falls as the note dies.
        n = int(RATE * r(0.2, 1.5))
        t = np.arange(n) / RATE
        f = 440 * 2 ** ((rng.integers(28, 52) - 69) / 12)
        saw = 2 * ((f * t) % 1) - 1
        cut = r(200, 600) + r(800, 4000) * np.exp(-t / r(0.05, 0.3))
        q = r(2, 8)
        out = np.zeros(n)
        for i in range(0, n, 1024):
            c = float(cut[i])
            sos = scipy.signal.iirpeak(c, q, fs=RATE)
            out[i: i + 1024] = 0.5 * low(saw[i: i + 1024], c, 2) + 0.5 * scipy.signal.lfilter(*sos, saw[i: i + 1024])
        x = out * env(n, r(0.15, 0.8), 0.002)
    elif kind == "808-g":
        # A frequency-modulated bass: a low sine with a modulator an octave up whose depth dies quickly.
        n = int(RATE * r(0.3, 2.0))
        t = np.arange(n) / RATE
        f = 440 * 2 ** ((rng.integers(28, 50) - 69) / 12)
        index = r(0.5, 4) * np.exp(-t / r(0.05, 0.5))
        x = np.sin(2 * np.pi * f * t + index * np.sin(2 * np.pi * f * r(1, 2) * t)) * env(n, r(0.3, 1.2), 0.003)
    elif kind == "perc-slap":
        # A hand drum's closed stroke (a tabla's "te" or "ke", a conga's or cajon's slap): a sharp, damped burst of
        # skin noise over a short dull tone, over within a few hundredths of a second.
        n = int(RATE * r(0.04, 0.35))
        t = np.arange(n) / RATE
        f = r(180, 700)
        x = (band(noise(rng, n), r(400, 1200), r(2500, 7000), 2) * env(n, r(0.006, 0.03), 0.0002)
             + np.sin(2 * np.pi * f * t) * env(n, r(0.01, 0.05), 0.0005) * r(0.2, 1.0))
    elif kind == "snare-e":
        # A processed electronic snare: noise and a falling body through a resonant band, crushed or driven, with a
        # gated or filtered tail.
        n = int(RATE * r(0.1, 1.2))
        t = np.arange(n) / RATE
        body = sweep(r(250, 500), r(150, 250), n, r(20, 60)) * env(n, r(0.02, 0.08), 0.0005) * r(0.3, 1.0)
        src = noise(rng, n) * env(n, r(0.05, 0.4), 0.0005)
        c = r(800, 5000)
        b, a = scipy.signal.iirpeak(c, r(1.5, 6), fs=RATE)
        x = body + 0.5 * scipy.signal.lfilter(b, a, src) + 0.3 * band(src, 300, 12000)
        if rng.random() < 0.5:
            x = np.tanh(r(2, 8) * x / (np.max(np.abs(x)) or 1))
        else:
            x = np.round(x / (np.max(np.abs(x)) or 1) * r(3, 12)) / 12
        if rng.random() < 0.4:
            x = x * (t < r(0.08, 0.5))  # a gate shuts the tail
    elif kind == "808-h":
        # A short synth bass stab: a saw or square with a snapping filter, sometimes driven, a few tenths of a
        # second long, as bass one-shots of dance music come.
        n = int(RATE * r(0.1, 0.5))
        t = np.arange(n) / RATE
        f = 440 * 2 ** ((rng.integers(28, 58) - 69) / 12)
        wave = 2 * ((f * t) % 1) - 1 if rng.random() < 0.5 else np.sign(np.sin(2 * np.pi * f * t))
        cut = r(150, 500) + r(500, 3000) * np.exp(-t / r(0.02, 0.1))
        x = np.concatenate([low(wave[i: i + 512], float(cut[i]), 2) for i in range(0, n, 512)])
        if rng.random() < 0.5:
            x = np.tanh(r(2, 6) * x)
        x = x * env(n, r(0.06, 0.3), 0.001)
    elif kind in ("note-keys", "note-pluck", "note-pad"):
        n = int(RATE * r(0.5, 2.0))
        f = 440 * 2 ** ((rng.integers(48, 84) - 69) / 12)
        t = np.arange(n) / RATE
        parts = [(1, 1.0), (2, 0.5), (3, 0.3), (4, 0.2)] if kind != "note-pluck" else [(1, 1.0), (2, 0.7), (3, 0.5), (5, 0.3)]
        x = sum(a * np.sin(2 * np.pi * f * h * t) for h, a in parts)
        x = x * (env(n, r(0.1, 0.6)) if kind != "note-pad" else np.minimum(1, t / 0.2) * np.exp(-t / 2))
    elif kind == "vox-sung":
        # A voice made here rather than read aloud: a glottal pulse through the formants of one vowel gliding into
        # another, a held note with vibrato and some breath, so that the vocal chops hold voiced formants that no
        # effect has. (A spoken syllable made the same way, its pitch drifting, taught the model to hear a falling
        # zap as a voice.)
        n = int(RATE * r(0.3, 1.8))
        t = np.arange(n) / RATE
        f0 = 440 * 2 ** ((rng.integers(45, 72) - 69) / 12)
        f = f0 * 2 ** (r(0.2, 0.7) / 12 * np.sin(2 * np.pi * r(4.5, 6.5) * t) * np.minimum(1, t / 0.3))
        f = f * (1 + 0.01 * scipy.signal.lfilter([0.05], [1, -0.95], noise(rng, n)))
        phase = np.cumsum(f) / RATE % 1
        open_part = r(0.5, 0.7)
        pulse = np.where(phase < open_part, 0.5 - 0.5 * np.cos(2 * np.pi * phase / open_part), 0.0)
        src = np.diff(pulse, prepend=0.0) + r(0.0, 0.15) * band(noise(rng, n), 500, 8000)
        vowels = [(800, 1200, 2500), (400, 2000, 2600), (280, 2250, 2900), (450, 800, 2500), (325, 700, 2500),
                  (650, 1700, 2400)]
        speaker = r(0.9, 1.25)
        first, second = (vowels[int(rng.integers(len(vowels)))] for _ in range(2))
        glide = np.clip((t / t[-1] - r(0.2, 0.5)) / r(0.2, 0.5), 0, 1)
        x = np.zeros(n)
        for target, weight in ((first, 1 - glide), (second, glide)):
            y = np.zeros(n)
            for formant, gain, width in zip(target, (1.0, 0.6, 0.3), (80, 100, 140)):
                radius = np.exp(-np.pi * width / RATE)
                a = [1, -2 * radius * np.cos(2 * np.pi * formant * speaker / RATE), radius * radius]
                y += gain * scipy.signal.lfilter([1 - radius], a, src)
            x += weight * y
        x = x * np.minimum(1, t / r(0.01, 0.04)) * np.minimum(1, (t[-1] - t) / r(0.03, 0.1))
    elif kind == "perc-tom3":
        # A tom as a kit's microphones take it: the head's inharmonic modes falling a little in pitch, the stick's
        # crack, and the snare's wires buzzing faintly along with the head, so that some noise in a drum's tail
        # is no snare of itself.
        n = int(RATE * r(0.3, 1.4))
        t = np.arange(n) / RATE
        f = r(65, 300)
        fall = 1 + r(0.05, 0.3) * np.exp(-t * r(8, 30))
        ring = r(0.1, 0.5)
        x = sum(a * np.sin(2 * np.pi * np.cumsum(f * m * fall) / RATE) * np.exp(-t / (ring / m))
                for m, a in ((1, 1), (1.5, 0.4), (1.99, 0.3), (2.44, 0.2)))
        x = (x + band(noise(rng, n), 1500, 8000) * env(n, r(0.002, 0.008), 0.0002) * r(0.3, 1)
             + band(noise(rng, n), 2000, 9000) * np.exp(-t / (ring * r(0.3, 0.8))) * r(0.03, 0.2))
    elif kind == "perc-tabla2":
        # A tabla's open strokes: the small drum's rim struck ("na", "tin"), a bright ring of near-harmonic
        # overtones after a crack, alone or over the large drum's low glide ("dha").
        n = int(RATE * r(0.15, 1.0))
        t = np.arange(n) / RATE
        f = r(300, 750)
        x = sum(a * np.sin(2 * np.pi * f * h * t) * np.exp(-t / (r(0.08, 0.5) / h ** 0.7))
                for h, a in ((1, 1), (2.02, 0.7), (3.01, 0.5), (4.05, 0.3), (5.1, 0.2)))
        x = x + band(noise(rng, n), 1500, 9000) * env(n, r(0.004, 0.02), 0.0002) * r(0.3, 1.2)
        if rng.random() < 0.4:
            g = r(70, 140) * (1 + r(0.1, 0.5) * (1 - np.exp(-t * r(3, 10))))
            x = x + r(0.4, 1.0) * np.sin(2 * np.pi * np.cumsum(g) / RATE) * env(n, r(0.15, 0.5))
    elif kind == "perc-bayan":
        # The large hand drum's closed strokes ("ke", "ka"): the flat hand stops the head at once, so a dull low
        # thump with no falling pitch of a kick's, a few hundredths of a second of slap and little after it; now
        # and then the head is let ring a little and its pitch bends up as the palm presses.
        n = int(RATE * r(0.04, 0.4))
        t = np.arange(n) / RATE
        f = r(80, 220) * (1 + r(0, 0.3) * (1 - np.exp(-t * r(10, 40))))
        ring = r(0.008, 0.04) if rng.random() < 0.7 else r(0.06, 0.2)
        x = (sum(a * np.sin(2 * np.pi * m * np.cumsum(f) / RATE) for m, a in ((1, 1), (1.6, 0.35), (2.3, 0.2)))
             * env(n, ring, r(0.0005, 0.003)))
        x = x + band(noise(rng, n), r(200, 600), r(1500, 5000), 2) * env(n, r(0.004, 0.02), 0.0003) * r(0.2, 1.0)
    elif kind == "perc-tom-hi":
        # A small tom or rototom struck hard: a high head (150 to 450 Hz) whose modes fall a little, over in a
        # quarter of a second or so, with a loud stick crack and the snare's wires answering: the kind of hit
        # that a snare's crack and a tom's ring both describe, the ring being what makes it a tom.
        n = int(RATE * r(0.12, 0.7))
        t = np.arange(n) / RATE
        f = r(150, 450)
        fall = 1 + r(0.05, 0.25) * np.exp(-t * r(15, 40))
        ring = r(0.06, 0.3)
        x = sum(a * np.sin(2 * np.pi * np.cumsum(f * m * fall) / RATE) * np.exp(-t / (ring / m ** 0.5))
                for m, a in ((1, 1), (1.52, 0.45), (1.98, 0.3), (2.44, 0.2), (2.9, 0.1)))
        x = (x + band(noise(rng, n), 1200, 9000) * env(n, r(0.003, 0.012), 0.0002) * r(0.4, 1.5)
             + band(noise(rng, n), 2000, 9000) * np.exp(-t / (ring * r(0.2, 0.6))) * r(0.02, 0.25))
    elif kind == "fx-rumble":
        # A dark woosh or a far explosion: low noise that swells over tenths of a second, its low-pass opening
        # and closing, then a long fade; no steady pitch, which is what keeps it from being a low note.
        n = int(RATE * r(1.2, 2.0))
        t = np.arange(n) / RATE
        src = noise(rng, n)
        cut = r(80, 300) * (1 + r(1, 6) * np.sin(np.pi * np.minimum(t / (n / RATE), 1)) ** 2)
        # The filter's opening, in blocks of 10 ms: a one-pole low-pass whose corner follows `cut`.
        x = np.empty(n)
        state = 0.0
        for i in range(0, n, 441):
            a = np.exp(-2 * np.pi * cut[i] / RATE)
            block, y0 = src[i:i + 441], state
            out = scipy.signal.lfilter([1 - a], [1, -a], block, zi=[a * y0])[0]
            x[i:i + len(block)] = out
            state = out[-1]
        x = low(x, r(300, 1200), 2)
        peak_at = r(0.1, 0.6)
        x = x * np.minimum(1, t / peak_at) ** r(1, 3) * np.exp(-np.maximum(t - peak_at, 0) / r(0.3, 1.0))
        if rng.random() < 0.4:
            x = x + band(noise(rng, n), 800, 6000) * env(n, r(0.05, 0.3), r(0.05, 0.3)) * r(0.05, 0.3)
    elif kind in ("fx-zap-fm2", "fx-zap-harm"):
        # Zaps made two more ways: a tone whose pitch falls (now and then rises) along a curve, through frequency
        # modulation at a ratio of its pitch with an index dying away, or as a few of its harmonics; a few
        # hundredths of a second to more than half of one.
        n = int(RATE * r(0.05, 0.7))
        t = np.arange(n) / RATE
        hi, lo = r(1500, 9000), r(60, 500)
        if rng.random() < 0.2:
            hi, lo = lo, hi
        f = lo + (hi - lo) * np.exp(-t * r(8, 60))
        phase = 2 * np.pi * np.cumsum(f) / RATE
        if kind == "fx-zap-fm2":
            index = r(0.5, 5) * np.exp(-t * r(2, 25))
            x = np.sin(phase + index * np.sin(phase * float(rng.choice([0.5, 1, 1.5, 2, 3, 3.5]))))
        else:
            x = sum(r(0.2, 1) / h * np.sin(h * phase) for h in range(1, int(rng.integers(2, 7))))
        x = x * env(n, r(0.03, 0.4), r(0.0003, 0.003))
    elif kind == "808-slide":
        # An 808 made another way than the gliding sine: a sine driven hard into a clipper, its pitch held on one
        # note and then sliding to another a few semitones away (a trap slide), or falling in a straight line of
        # semitones over the whole note, with a sharp click at its start and a held body before the release.
        n = int(RATE * r(0.8, 2.0))
        t = np.arange(n) / RATE
        note = float(rng.integers(28, 46))
        if rng.random() < 0.6:
            start, length = r(0.0, 0.5), r(0.05, 0.5)
            glide = np.clip((t - start) / length, 0, 1)
            semis = note + r(2, 12) * (1 if rng.random() < 0.7 else -1) * (1 - glide * glide * (3 - 2 * glide))
        else:
            semis = note + r(3, 12) * (1 - t / t[-1])
        f = 440 * 2 ** ((semis - 69) / 12)
        x = np.tanh(r(1.5, 6) * np.sin(2 * np.pi * np.cumsum(f) / RATE))
        hold = r(0.2, 1.2)
        x = x * np.minimum(1, t / 0.001) * np.where(t < hold, 1.0, np.exp(-(t - hold) / r(0.1, 0.6)))
        x = x + high(noise(rng, n), r(1500, 4000)) * env(n, r(0.001, 0.004), 0.0001) * r(0.2, 1.0)
    elif kind == "hat-ride2":
        # A ride made another way than summed partials: a stick's short noisy strike exciting a bank of resonant
        # modes of the plate, high and inharmonic, each dying at its own rate (the higher the sooner), close pairs
        # of them beating into the ride's shimmer; now and then struck on the bell, whose few low modes ring on.
        n = int(RATE * r(0.8, 2.0))
        strike = high(noise(rng, n), 500) * env(n, r(0.0008, 0.003), 0.0001)
        freqs = np.exp(rng.uniform(np.log(1200), np.log(14000), 36))
        freqs = np.concatenate([freqs, freqs[:12] * (1 + rng.uniform(0.002, 0.01, 12))])
        taus = r(0.4, 2.0) * (2500 / freqs) ** r(0.2, 0.6)
        x = resonate(strike, freqs, taus, rng.uniform(0.3, 1, len(freqs)))
        if rng.random() < 0.4:
            bell = r(450, 1000)
            x = x + r(0.3, 1.5) * resonate(strike, bell * np.array([1, 1.72, 2.41, 3.35]), [r(0.4, 1.5)] * 4,
                                       [1, 0.6, 0.4, 0.3])
        x = high(x, r(300, 700), 2)
    elif kind == "perc-shaker2":
        # A shaker made another way than swelled noise: the beads' many random collisions, each grain a click
        # through the shell's few short resonances, their density following one to three shakes of the hand.
        n = int(RATE * r(0.1, 0.6))
        t = np.arange(n) / RATE
        shakes = int(rng.integers(1, 4))
        density = np.zeros(n)
        for k in range(shakes):
            at, width = (k + r(0.2, 0.6)) * t[-1] / shakes, r(0.02, 0.08)
            density += np.exp(-0.5 * ((t - at) / width) ** 2) * r(0.5, 1)
        grains = (rng.random(n) < density * r(1500, 6000) / RATE) * rng.uniform(-1, 1, n)
        shell = np.exp(rng.uniform(np.log(2500), np.log(9000), int(rng.integers(2, 5))))
        x = resonate(grains, shell, rng.uniform(0.0005, 0.003, len(shell)), rng.uniform(0.5, 1, len(shell)))
        x = high(x + grains * r(0, 0.3), r(1200, 3000), 2)
    elif kind == "perc-tamb2":
        # A tambourine made another way than summed sines: hits or shakes whose random grains excite the jingles'
        # resonances (pairs of metal discs, each a few bright modes ringing some tens of milliseconds), over the
        # frame's short skin thump when it is struck.
        n = int(RATE * r(0.2, 1.2))
        t = np.arange(n) / RATE
        density = np.zeros(n)
        for k in range(int(rng.integers(1, 4))):
            at = k * r(0.08, 0.25)
            density += np.where(t >= at, np.exp(-(t - at) / r(0.02, 0.08)), 0) * r(0.5, 1)
        grains = (rng.random(n) < density * r(800, 3000) / RATE) * rng.uniform(-1, 1, n)
        jingles = np.exp(rng.uniform(np.log(3500), np.log(12000), int(rng.integers(6, 14))))
        x = resonate(grains, jingles, rng.uniform(0.02, 0.12, len(jingles)), rng.uniform(0.4, 1, len(jingles)))
        if rng.random() < 0.5:
            gain = r(0.1, 0.6)
            skin = resonate(soft_push(n, 0.002), [r(150, 350)], [r(0.01, 0.05)], [1])
            x = x + gain * np.max(np.abs(x)) * norm(skin, rng, 1.0)
    elif kind == "fx-down2":
        # A falling effect made another way than fading noise: noise or a bright buzz through a resonant
        # low-pass whose corner falls from the top to the bottom of the range, its whistle sinking with it, or a
        # bright noisy hit played back ever slower, as a record or a tape stopping pitches it down.
        n = int(RATE * r(0.6, 2.0))
        t = np.arange(n) / n
        if rng.random() < 0.55:
            src = noise(rng, n)
            if rng.random() < 0.4:
                src = src * 0.3 + 2 * ((np.cumsum(np.full(n, r(60, 200))) / RATE) % 1) - 1
            corner = r(5000, 14000) * (r(100, 400) / 9000) ** (t ** r(0.5, 1.5))
            q = r(4, 15)
            x = np.zeros(n)
            for at in range(0, n, 512):
                c = float(corner[at])
                piece = src[max(0, at - 1024): at + 512]
                b, a = scipy.signal.iirpeak(min(c, RATE / 2 - 500), q, fs=RATE)
                y = scipy.signal.lfilter(b, a, piece) + 0.4 * low(piece, c, 2)
                x[at: at + 512] = y[-len(src[at: at + 512]):]
            x = x * (1 - t) ** r(0.3, 1.5) * np.minimum(1, t * n / (RATE * 0.01))
        else:
            m = int(RATE * r(0.4, 1.0))
            hit = band(noise(rng, m), r(500, 2000), 15000) * env(m, r(0.2, 0.6), 0.001)
            hit = hit + sum(np.sin(2 * np.pi * r(800, 5000) * np.arange(m) / RATE) for _ in range(5)) * 0.1
            speed = np.maximum(1 - t ** r(0.5, 2), 0.02) * r(1, 2)
            pos = np.minimum(np.cumsum(speed), m - 1).astype(int)
            x = hit[pos] * np.minimum(1, (1 - t) * 20)
    elif kind == "vox-sung2":
        # A sung vowel made another way than a pulse through resonators: the voice's harmonics added one by one,
        # each as loud as the vowel's formants (and the voice's tilt) make it where it lies, so the formants hold
        # as the pitch moves; one to three notes with slides between them, vibrato and jitter, sometimes after a
        # breathy or hissed consonant. (The library makes it and the recipe's fit leaves it out, LEAVE_OUT: fitted
        # on, its steady harmonics taught the model to hear held-out pitched notes as voices.)
        n = int(RATE * r(0.3, 1.8))
        t = np.arange(n) / RATE
        notes = rng.integers(45, 74) + np.cumsum([0] + list(rng.integers(-4, 5, int(rng.integers(0, 3)))))
        at = np.clip(t / t[-1] * len(notes), 0, len(notes) - 1e-9)
        semis = scipy.signal.lfilter([0.002], [1, -0.998], notes[at.astype(int)] - notes[0]) + notes[0]
        f0 = 440 * 2 ** ((semis - 69) / 12)
        f0 = f0 * 2 ** (r(0.1, 0.5) / 12 * np.sin(2 * np.pi * r(4.5, 6.5) * t) * np.minimum(1, t / 0.4))
        f0 = f0 * (1 + 0.005 * scipy.signal.lfilter([0.1], [1, -0.9], noise(rng, n)))
        vowels = [(730, 1090, 2440), (270, 2290, 3010), (300, 870, 2240), (530, 1840, 2480), (570, 840, 2410),
                  (660, 1720, 2410), (500, 1500, 2500)]
        a_, b_ = (np.array(vowels[int(rng.integers(len(vowels)))]) * r(0.9, 1.2) for _ in range(2))
        mix = np.clip((t / t[-1] - r(0.2, 0.6)) / r(0.1, 0.4), 0, 1)[:, None]
        formants = a_ * (1 - mix) + b_ * mix
        phase = 2 * np.pi * np.cumsum(f0) / RATE
        x = np.zeros(n)
        for h in range(1, 60):
            fh = f0 * h
            if fh.min() > 5500:
                break
            level = sum(g / (1 + ((fh - formants[:, k]) / w) ** 2)
                        for k, (g, w) in enumerate(((1, 90), (0.5, 110), (0.25, 160))))
            x += level / h ** 0.5 * np.sin(h * phase + r(0, 6.3))
        x = x * np.minimum(1, t / r(0.02, 0.08)) * np.minimum(1, (t[-1] - t) / r(0.03, 0.15))
        if rng.random() < 0.4:
            m = int(RATE * r(0.04, 0.15))
            hiss = band(noise(rng, m), r(1500, 4000), r(6000, 10000)) * np.sin(np.pi * np.arange(m) / m)
            x = np.concatenate([hiss * r(0.1, 0.4) * np.max(np.abs(x)) / (np.max(np.abs(hiss)) or 1), x])[:n]
    elif kind == "kick-soft2":
        # A soft, hollow kick made another way than a sine: a felt beater's rounded push exciting the head's low
        # mode and a weaker second one, and the shell's hollow resonance a few hundred hertz up, all damped within
        # tenths of a second; no click and little pitch to fall.
        n = int(RATE * r(0.15, 0.7))
        f = r(45, 95)
        push = soft_push(n, r(0.003, 0.01))
        x = resonate(push, [f, f * r(1.5, 1.7), r(150, 450)], [r(0.05, 0.25), r(0.02, 0.06), r(0.01, 0.04)],
                 [1, r(0.1, 0.4), r(0.2, 0.8)])
        x = low(x, r(300, 1500), 2)
    elif kind == "perc-slap2":
        # A hand drum's closed stroke or slap made another way than noise over a tone: the palm's or fingers'
        # short push exciting the head's membrane modes, damped at once by the hand (a low closed stroke on a
        # large head, or a slap's bright high modes), with the skin's crack from the fingertips on a slap.
        n = int(RATE * r(0.04, 0.4))
        ratios = np.array([1, 1.59, 2.14, 2.30, 2.65, 2.92, 3.16, 3.5])
        if rng.random() < 0.4:
            f, damp, gains, width = r(80, 220), r(0.008, 0.04), 0.7 ** np.arange(8), r(0.002, 0.006)
        else:
            f, damp, gains, width = r(200, 550), r(0.004, 0.02), rng.uniform(0.3, 1, 8), r(0.0005, 0.002)
        x = resonate(np.gradient(soft_push(n, width)) * RATE * width, f * ratios, damp / ratios ** 0.5, gains)
        if width < 0.002:
            x = x + np.max(np.abs(x)) * r(0.2, 1.0) * norm(band(noise(rng, n), r(1000, 2500), r(5000, 9000), 2)
                                                            * env(n, r(0.002, 0.008), 0.0001), rng, 1.0)
    elif kind == "808-glide":
        # An 808 nearer the gliding sine than the clipped slide: a clean sine (now and then a faint second harmonic)
        # whose pitch sinks slowly and smoothly by a few semitones over most of the note, with a soft start and a
        # held body that fades late, or sags in a straight line, rather than dying away from its first moment as a
        # kick's does.
        n = int(RATE * r(0.8, 2.0))
        t = np.arange(n) / RATE
        note = float(rng.integers(26, 44))
        fall = r(1, 7)
        semis = note + fall * np.exp(-t / r(0.15, 0.8))
        phase = 2 * np.pi * np.cumsum(440 * 2 ** ((semis - 69) / 12)) / RATE
        x = np.sin(phase) + r(0, 0.15) * np.sin(2 * phase)
        if rng.random() < 0.5:
            hold = r(0.3, 0.8) * t[-1]
            shape = np.where(t < hold, 1.0, np.exp(-(t - hold) / r(0.1, 0.5)))
        else:
            shape = np.clip(1 - r(0.3, 0.9) * t / t[-1], 0, 1) * np.minimum(1, (t[-1] - t) / 0.05)
        x = x * shape * np.minimum(1, t / r(0.004, 0.02))
    elif kind == "808-sub":
        # An 808 with nothing above its fundamental, the kind a soft kick's tone bands cannot be told from: a pure
        # sub sine on one low note (half the time sliding into it from a semitone or two above in its first tens of
        # milliseconds), no click, swelling in over a few to a few tens of milliseconds, held near full level for
        # most of a long note and let go slowly, so that only its slow, sustained envelope says 808.
        n = int(RATE * r(0.9, 2.0))
        t = np.arange(n) / RATE
        semis = float(rng.integers(24, 41)) + (r(0.5, 2.5) * np.exp(-t / r(0.02, 0.08)) if rng.random() < 0.5 else 0)
        x = np.sin(2 * np.pi * np.cumsum(440 * 2 ** ((semis - 69) / 12)) / RATE)
        hold = r(0.4, 0.85) * t[-1]
        body = 1 - r(0, 0.3) * np.minimum(t, hold) / hold
        shape = body * np.where(t < hold, 1.0, np.exp(-(t - hold) / r(0.15, 0.6)))
        x = x * shape * np.minimum(1, t / r(0.005, 0.04)) * np.minimum(1, (t[-1] - t) / 0.02)
    else:
        raise ValueError(kind)
    return norm(x, rng)


SYNTH_KINDS = {"kick": ["kick-a", "kick-b", "kick-c", "kick-d", "kick-e", "kick-f", "kick-soft2"],
               "snare": ["snare-a", "snare-b", "snare-c", "snare-d", "snare-e"],
               "hat": ["hat-a", "hat-b", "hat-c", "hat-ride", "hat-crash", "hat-ride2"],
               "clap": ["clap-a", "clap-b", "clap-c", "clap-d"],
               "bass808": ["808-a", "808-b", "808-c", "808-d", "808-e", "808-f", "808-g", "808-h", "808-slide",
                           "808-glide", "808-sub"],
               "perc": ["perc-tom", "perc-cowbell", "perc-shaker", "perc-block", "perc-conga", "perc-tabla",
                        "perc-tom2", "perc-tamb", "perc-triangle", "perc-clave", "perc-bongo", "perc-cowbell2",
                        "perc-fuzz-tom", "perc-slap", "perc-tom3", "perc-tabla2", "perc-bayan", "perc-tom-hi",
                        "perc-shaker2", "perc-tamb2", "perc-slap2"],
               "fx": ["fx-riser", "fx-impact", "fx-down", "fx-glitch", "fx-zap", "fx-laser", "fx-pew", "fx-sweep",
                      "fx-whoosh", "fx-reverse", "fx-burst", "fx-vinyl", "fx-applause", "fx-scratch", "fx-boom",
                      "fx-noise-sweep", "fx-zap-fm", "fx-blip", "fx-stutter", "fx-revcymbal", "fx-impact2",
                      "fx-riser2", "fx-zap-fm2", "fx-zap-harm", "fx-rumble", "fx-down2"],
               "vocalChop": ["vox-sung", "vox-sung2"],
               "other": ["note-keys", "note-pluck", "note-pad"]}


# --- Rendered and recorded material ---------------------------------------------------------------------------

def smf(events, path):
    """A format-0 MIDI file from (time in s, bytes) events at 120 beats a minute, 480 ticks a beat."""
    midi_file.write_smf_seconds(path, events)


def read_audio(path):
    raw = subprocess.run(["sox", path, "-t", "f32", "-r", str(RATE), "-c", "1", "-"], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return np.frombuffer(raw, dtype=np.float32).astype(np.float64)


def render(events, seconds):
    with tempfile.TemporaryDirectory() as tmp:
        mid, wav = os.path.join(tmp, "a.mid"), os.path.join(tmp, "a.wav")
        smf(events + [(seconds, [0xB0, 123, 0])], mid)
        subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.6", "-r", str(RATE), "-T", "wav",
                        "-F", wav, SOUNDFONT, mid], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return read_audio(wav)


def trim(x, rng, limit=2.0):
    """From the first sound to its fade, at most `limit` seconds."""
    on = np.nonzero(np.abs(x) > 1e-3)[0]
    if len(on) == 0:
        return None
    x = x[on[0]: on[0] + int(RATE * limit)]
    loud = np.nonzero(np.abs(x) > np.max(np.abs(x)) * 0.003)[0]
    x = x[: loud[-1] + 1 + int(RATE * 0.01)]
    return norm(x, rng) if len(x) > RATE * 0.03 else None


def gm_drum_shots(kit, seed, count):
    rng = np.random.default_rng(seed)
    notes = sorted(GM_CLASS)
    events, marks, t = [(0, [0xC9, kit])], [], 0.2
    for _ in range(count):
        n = int(rng.choice(notes))
        events += [(t, [0x99, n, int(rng.integers(50, 128))]), (t + 0.1, [0x89, n, 0])]
        marks.append((GM_CLASS[n], t))
        t += 2.2
    audio = render(events, t + 1)
    out = []
    for cls, start in marks:
        x = trim(audio[int(start * RATE): int((start + 2.1) * RATE)], rng)
        if x is not None:
            out.append((cls, f"gm-kit{kit}", x))
    return out


def gm_notes(program, seed, count, keys, lengths, loudest, cls, generator):
    """`count` notes of a General MIDI program, one every 2.4 s: keys and lengths drawn from the given ranges,
    velocities from 60 to `loudest`; each note trimmed as a one-shot of class `cls`."""
    rng = np.random.default_rng(seed)
    events, marks, t = [(0, [0xC0, program])], [], 0.2
    for _ in range(count):
        n = int(rng.integers(*keys))
        length = float(rng.uniform(*lengths))
        events += [(t, [0x90, n, int(rng.integers(60, loudest))]), (t + length, [0x80, n, 0])]
        marks.append(t)
        t += 2.4
    audio = render(events, t + 1)
    out = []
    for start in marks:
        x = trim(audio[int(start * RATE): int((start + 2.2) * RATE)], rng)
        if x is not None:
            out.append((cls, generator, x))
    return out


def gm_program_notes(program, seed, count):
    return gm_notes(program, seed, count, (40, 84), (0.3, 1.5), 120, "other", f"gm-prog{program}")


def gm_bass_notes(program, seed, count):
    return gm_notes(program, seed, count, (28, 55), (0.15, 1.5), 127, "bass808", f"gm-bass{program}")


def kit_class(words):
    """The class of a kit piece from a text of words, or None when nothing places it; "?" for an effect."""
    low = words.lower()
    for w, c in KIT_WORDS:
        if w in low:
            return c or "?"
    tokens = re.split(r"[^a-z]+", low)
    return next((c for t, c in KIT_TOKENS if t in tokens), None)


def kit_instruments(folder):
    """File name to instrument name, from the kit's drumkit.xml."""
    try:
        xml = open(os.path.join(folder, "drumkit.xml"), errors="replace").read()
    except OSError:
        return {}
    names = {}
    for block in re.findall(r"<instrument>(.*?)</instrument>", xml, re.S):
        name = re.search(r"<name>(.*?)</name>", block)
        for file_name in re.findall(r"<filename>(.*?)</filename>", block):
            names[os.path.basename(file_name)] = name.group(1) if name else ""
    return names


def kit_pieces(kit):
    folder = os.path.join(KITS, kit)
    instruments = kit_instruments(folder)
    pieces = []
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith(KIT_FILES):
            continue
        cls = kit_class(instruments.get(name, "")) or kit_class(os.path.splitext(name)[0])
        if cls in (None, "?"):
            continue
        try:
            x = read_audio(os.path.join(folder, name))
        except subprocess.CalledProcessError:
            continue
        pieces.append((cls, x))
    return pieces


def hydrogen_shots(kit, seed, count):
    rng = np.random.default_rng(seed)
    pieces = kit_pieces(kit)
    out = []
    if not pieces:
        return out
    by_class = {}
    for cls, x in pieces:
        by_class.setdefault(cls, []).append(x)
    classes = sorted(by_class)
    for _ in range(count):
        cls = classes[int(rng.integers(len(classes)))]
        x = by_class[cls][int(rng.integers(len(by_class[cls])))]
        y = trim(x * rng.uniform(0.3, 1.0), rng)
        if y is not None:
            out.append((cls, f"kit-{kit}", y))
    return out


WORDS = ("hey yeah go come on oh baby feel it right now drop up down love me do you ah ooh whoa uh huh yo let's "
         "get money party high low move").split()


def vocal_chops(voice, seed, count):
    rng = np.random.default_rng(seed)
    out = []
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "v.wav")
        for _ in range(max(1, count // 4)):
            text = " ".join(rng.choice(WORDS) for _ in range(int(rng.integers(4, 10))))
            subprocess.run(["espeak-ng", "-v", voice, "-s", str(int(rng.integers(110, 200))), "-p",
                            str(int(rng.integers(20, 90))), "-w", wav, text], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            x = read_audio(wav)
            # Chops at the quiet gaps between words, four from each phrase.
            loud = np.convolve(np.abs(x), np.ones(441) / 441, mode="same") > 0.01
            edges = np.nonzero(np.diff(loud.astype(int)))[0]
            starts, ends = edges[::2], edges[1::2]
            for _ in range(4):
                if len(ends) == 0:
                    break
                i = int(rng.integers(len(ends)))
                j = min(len(ends) - 1, i + int(rng.integers(0, 3)))
                y = x[starts[i]: ends[j] + int(RATE * 0.03)]
                if len(y) < RATE * 0.12:
                    continue
                y = y[: int(RATE * 1.8)]
                y = y * np.minimum(1, np.arange(len(y))[::-1] / (RATE * 0.01))
                out.append(("vocalChop", f"voice-{voice}", norm(y, rng)))
    return out


def synth_shots(kind, seed, count):
    rng = np.random.default_rng(seed)
    cls = next(c for c, kinds in SYNTH_KINDS.items() if kind in kinds)
    return [(cls, kind, synth(kind, rng)) for _ in range(count)]


# --- Loops -----------------------------------------------------------------------------------------------------

SCALES = {"major": [0, 2, 4, 5, 7, 9, 11], "minor": [0, 2, 3, 5, 7, 8, 10]}


def place(out, x, at, gain):
    part = x[: len(out) - at]
    out[at: at + len(part)] += gain * part


def drum_loop(rng, bpm, bars, kits):
    beat = 60.0 / bpm
    n = int(round(RATE * beat * 4 * bars))
    out = np.zeros(n)
    kick, snare, hat = (kits[c][int(rng.integers(len(kits[c])))] for c in ("kick", "snare", "hat"))
    step = beat / 4
    pattern_kick = [0, 8] + ([10] if rng.random() < 0.5 else []) + ([6] if rng.random() < 0.3 else [])
    hats = list(range(0, 16, int(rng.choice([1, 2]))))
    for bar in range(bars):
        for s in range(16):
            at = int(round(RATE * (bar * 16 + s) * step))
            if s in pattern_kick:
                place(out, kick, at, 1.0)
            if s in (4, 12):
                place(out, snare, at, 0.8)
            if s in hats:
                place(out, hat, at, 0.35 if s % 4 else 0.5)
    return out


def tone(f, n, kind):
    t = np.arange(n) / RATE
    if kind == "saw":
        x = 2 * ((f * t) % 1) - 1
        return low(x, 1500)
    return np.sin(2 * np.pi * f * t) + 0.3 * np.sin(4 * np.pi * f * t)


def chords_of(bars, mode):
    """One chord a beat, as scale degrees: each bar but the last I I IV V, the last I IV V I, so that every loop
    opens and closes on its tonic, gives the tonic the most weight and carries a cadence (V to I) at its seam."""
    return [d for bar in range(bars) for d in ([0, 3, 4, 0] if bar == bars - 1 else [0, 0, 3, 4])]


def chord_notes(degree, mode):
    """Semitones above the tonic of a chord's root, third and fifth; minor keys take the raised seventh on V."""
    scale = SCALES[mode]
    notes = [scale[degree % 7], scale[(degree + 2) % 7], scale[(degree + 4) % 7]]
    if mode == "minor" and degree == 4:
        notes[1] = 11
    return notes


def pitched_loop(rng, bpm, bars, tonic, mode, part):
    beat = 60.0 / bpm
    n = int(round(RATE * beat * 4 * bars))
    out = np.zeros(n)
    root = KEYS.index(tonic)
    step = int(rng.choice([2, 4]))
    played = 0
    for b, degree in enumerate(chords_of(bars, mode)):
        notes = chord_notes(degree, mode)
        if part == "bass":
            # The root on the beat; on the tonic and the dominant the third (the mode's third, the leading
            # tone) between beats, as a walking bass line would.
            for s in range(0, 4, step):  # sixteenths within the beat
                at = int(round(RATE * (b + s / 4) * beat))
                interval = notes[1] if (played % 2 and degree in (0, 4)) else notes[0]
                played += 1
                length = int(RATE * beat * 0.45)
                f = 440 * 2 ** ((36 + root + interval - 69 + 12) / 12)
                place(out, tone(f, length, "saw") * env(length, beat * 0.5, 0.003), at, 0.8)
        else:
            at = int(round(RATE * b * beat))
            length = int(RATE * beat * 0.9)
            for interval in notes:
                f = 440 * 2 ** ((60 + root + interval - 69) / 12)
                place(out, tone(f, length, "sine") * env(length, beat, 0.005), at, 0.3)
    return out


def loops(seed, count, kits):
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(count):
        bpm = float(rng.integers(70, 171))
        bars = int(rng.choice([1, 2, 2, 4]))
        if rng.random() < 0.2:
            # One bar at a brisk tempo: a loop of 1.4 to 2 s, as packages hold many.
            bpm, bars = float(rng.integers(120, 171)), 1
        while 240.0 * bars / bpm > 9.0:
            bars //= 2
        bars = max(bars, 1)
        kind = rng.choice(["drum", "drum", "bass", "keys"])
        if kind == "drum":
            x = drum_loop(rng, bpm, bars, kits)
            key = None
        else:
            tonic, mode = KEYS[int(rng.integers(12))], str(rng.choice(["major", "minor"]))
            x = pitched_loop(rng, bpm, bars, tonic, mode, kind)
            key = {"tonic": tonic, "mode": mode}
        out.append(("loop", f"loop-{kind}", norm(x, rng, 0.9), {"bpm": bpm, "key": key, "part": kind}))
    return out


# --- The library ---------------------------------------------------------------------------------------------

def job(args):
    fn, a = args
    return fn(*a)


def write(path, x):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    scipy.io.wavfile.write(path, RATE, np.clip(x * 32767, -32768, 32767).astype(np.int16))


def resave(src, dst):
    """The same audio in other bytes: a LIST chunk after the data."""
    data = open(src, "rb").read()
    extra = b"LIST" + (12).to_bytes(4, "little") + b"INFOICMT" + (0).to_bytes(4, "little")
    body = data[8:] + extra
    with open(dst, "wb") as f:
        f.write(b"RIFF" + len(body).to_bytes(4, "little") + body)


def process(x, rng):
    """What a pack's maker does to a sound before it ships, to one sound in three of every class alike: one or
    two of playing it back a few semitones up or down, tilting it brighter or darker by a shelf, driving it into a
    soft clipper, crushing it to a few bits or a lower rate, or giving it a dense reverb that a gate shuts. Gives
    the sound and the names of what was done to it."""
    if rng.random() >= 1 / 3:
        return x, []
    done = sorted(rng.choice(["pitched", "shelved", "driven", "crushed", "gated"], size=int(rng.integers(1, 3)),
                             replace=False))
    if "pitched" in done:
        ratio = 2 ** (rng.uniform(-4, 4) / 12)
        x = np.interp(np.arange(0, len(x) - 1, ratio), np.arange(len(x)), x)
    if "shelved" in done:
        f = rng.uniform(150, 600) if rng.random() < 0.5 else rng.uniform(2000, 8000)
        part = low(x, f) if f < 1000 else high(x, f)
        x = x + rng.uniform(-0.6, 1.0) * part
    if "driven" in done:
        drive = rng.uniform(1.5, 6)
        x = np.tanh(drive * x / (np.max(np.abs(x)) or 1.0)) / np.tanh(drive)
    if "crushed" in done:
        # Held samples at a rate a whole number of times lower, and now and then few bits as well.
        hold = int(rng.integers(2, 9))
        x = np.repeat(x[::hold], hold)[: len(x)]
        if rng.random() < 0.6:
            steps = 2 ** int(rng.integers(3, 8))
            top = np.max(np.abs(x)) or 1.0
            x = np.round(x / top * steps) / steps * top
    if "gated" in done:
        # A dense reverb that a gate shuts after some tens of milliseconds, as the processed drums of packs have.
        n = int(RATE * rng.uniform(0.3, 1.2))
        impulse = noise(rng, n) * np.exp(-np.arange(n) / (n / 4))
        wet = scipy.signal.fftconvolve(x, impulse)[: len(x) + n]
        wet = wet / (np.max(np.abs(wet)) or 1.0) * (np.max(np.abs(x)) or 1.0)
        dry = np.concatenate([x, np.zeros(len(wet) - len(x))])
        x = dry + rng.uniform(0.3, 0.8) * wet
        open_for = int(RATE * rng.uniform(0.06, 0.3))
        fade = int(RATE * 0.004)
        gate = np.concatenate([np.ones(open_for), np.linspace(1, 0, fade), np.zeros(max(0, len(x) - open_for - fade))])
        x = x[: len(gate)] * gate[: len(x)]
        last = np.nonzero(np.abs(x) > 0)[0]
        x = x[: (last[-1] + 1) if len(last) else len(x)]
    return x, [str(d) for d in done]


# Classes whose one-shots packages often cut very short: a drum or an effect stays one when only its first
# hundredths of a second are kept, an 808, a note or a voice doesn't.
CUT_SHORT = {"kick", "snare", "hat", "clap", "perc", "fx"}


def dress(x, rng, cls):
    """A one-shot as recordings come: one in five in a small room, one in eight with silence after it, one in four
    faint (its peak 12 to 36 dB below full scale), the rest at a peak of 0.3 to 0.98; one drum or effect in eight
    cut to its first 30 to 150 ms with a short fade, and one in three of every class processed (`process`). Gives
    the sound and how it was dressed: whether it was made faint, given a room, cut short, and how it was processed."""
    cut = rng.random() < 0.125 and cls in CUT_SHORT
    if cut:
        n = min(len(x), int(RATE * rng.uniform(0.03, 0.15)))
        fade = max(1, int(RATE * 0.005))
        x = x[:n] * np.minimum(1, np.arange(n)[::-1] / fade)
    x, processed = process(x, rng)
    room = rng.random() < 0.2
    if room:
        n = int(RATE * rng.uniform(0.1, 0.6))
        impulse = noise(rng, n) * np.exp(-np.arange(n) / (n / 6))
        wet = scipy.signal.fftconvolve(x, impulse)
        wet = wet / (np.max(np.abs(wet)) or 1.0)
        x = np.concatenate([x, np.zeros(len(wet) - len(x))]) + rng.uniform(0.1, 0.4) * wet
    if rng.random() < 0.125:
        x = np.concatenate([x, np.zeros(int(RATE * rng.uniform(0.05, 0.5)))])
    x = x[: int(RATE * 2)]
    faint = rng.random() < 0.25
    peak = 10 ** (-rng.uniform(12, 36) / 20) if faint else rng.uniform(0.3, 0.98)
    return norm(x, rng, peak), {"faint": faint, "room": room, "cut": cut, "processed": processed}


def display(cls):
    return {"kick": "Kick", "snare": "Snare", "hat": "Hat", "clap": "Clap", "bass808": "808", "perc": "Perc",
            "vocalChop": "Vox", "fx": "FX", "other": "Note"}[cls]


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    workers = int(os.environ.get("WORKERS", "4"))
    rng = random.Random(seed)
    lib = os.path.join(out, "library")
    if os.path.exists(lib):
        shutil.rmtree(lib)
    duplicates = count // 12
    loop_count = count // 4
    shots = count - duplicates - loop_count

    # Shares of the one-shots by source.
    jobs = []
    # The same count of each synthesised variant, together nine in ten of the one-shots' count however many
    # variants there are; in four parts for the workers, or in two of one each when there are fewer than four of
    # each (a small library keeps two of every variant, so that its scan still takes long enough to be watched).
    per_synth = shots * 0.91 / sum(len(kinds) for kinds in SYNTH_KINDS.values())
    parts = 4 if per_synth >= 4 else 2
    for kinds in SYNTH_KINDS.values():
        for kind in kinds:
            for part in range(parts):
                jobs.append((synth_shots, (kind, rng.randrange(1 << 30), max(1, int(per_synth / parts)))))
    kits = sorted(k for k in os.listdir(KITS) if os.path.isdir(os.path.join(KITS, k)))
    for kit in kits:
        jobs.append((hydrogen_shots, (kit, rng.randrange(1 << 30), int(shots * 0.22 / len(kits)))))
    for kit in GM_KITS:
        jobs.append((gm_drum_shots, (kit, rng.randrange(1 << 30), int(shots * 0.12 / len(GM_KITS)))))
    programs = TRAIN_PROGRAMS + sorted(HELD_PROGRAMS)
    for program in programs:
        jobs.append((gm_program_notes, (program, rng.randrange(1 << 30), int(shots * 0.04 / len(programs)))))
    basses = BASS_PROGRAMS + sorted(HELD_BASS_PROGRAMS)
    for program in basses:
        jobs.append((gm_bass_notes, (program, rng.randrange(1 << 30), int(shots * 0.05 / len(basses)))))
    voices = VOICES + sorted(HELD_VOICES)
    for voice in voices:
        jobs.append((vocal_chops, (voice, rng.randrange(1 << 30), int(shots * 0.14 / len(voices)))))
    with Pool(workers) as pool:
        made = [item for part in pool.imap(job, jobs) for item in part]
        # Loops are built from the training kits' synthesised hits.
        # (the first three variants of each: the loops stay as they were when more one-shot variants came)
        drum_kit = {c: [synth(k, np.random.default_rng(i)) for i in range(6) for k in SYNTH_KINDS[c][:3]]
                    for c in ("kick", "snare", "hat")}
        loop_jobs = [(loops, (rng.randrange(1 << 30), loop_count // 16 + 1, drum_kit)) for _ in range(16)]
        made_loops = [item for part in pool.imap(job, loop_jobs) for item in part][:loop_count]

    truth = []
    rng.shuffle(made)
    dressing = np.random.default_rng(seed)
    for i, (cls, generator, x) in enumerate(made):
        x, dressed = dress(x, dressing, cls)
        held = (generator in HELD_SYNTH or generator.removeprefix("kit-") in HELD_KITS
                or generator in {f"gm-kit{k}" for k in HELD_GM_KITS} or generator in {f"gm-prog{p}" for p in HELD_PROGRAMS}
                or generator in {f"gm-bass{p}" for p in HELD_BASS_PROGRAMS}
                or generator.removeprefix("voice-") in HELD_VOICES)
        named = rng.random() < 0.2 and cls != "other"
        pack = f"Pack {i % 40 + 1:02d}"
        name = f"{display(cls)} {i:05d}.wav" if named else f"{rng.choice(NEUTRAL)} {i:05d}.wav"
        rel = f"{pack}/{name}"
        write(os.path.join(lib, rel), x)
        truth.append({"relPath": rel, "class": cls, "generator": generator, "held": held, "named": named,
                      "secs": len(x) / RATE, **dressed})
    for i, (cls, generator, x, facts) in enumerate(made_loops):
        style = rng.choice(["neutral", "word", "bpm"])
        part = {"drum": "Drum", "bass": "Bass", "keys": "Keys"}[facts["part"]]
        key_text = ""
        if facts["key"] and style != "neutral" and rng.random() < 0.3:
            key_text = " " + facts["key"]["tonic"] + ("m" if facts["key"]["mode"] == "minor" else "maj")
        if style == "neutral":
            name = f"groove {i:05d}.wav"
        elif style == "word":
            name = f"{part} Loop {i:05d}{key_text}.wav"
        else:
            name = f"{part} Loop {i:05d} {int(facts['bpm'])} BPM{key_text}.wav"
        rel = f"Loops {i % 10 + 1:02d}/{name}"
        write(os.path.join(lib, rel), x)
        truth.append({"relPath": rel, "class": "loop", "generator": generator, "held": False, "named": style,
                      "secs": len(x) / RATE, "bpm": facts["bpm"], "key": facts["key"],
                      "keyInName": bool(key_text)})
    originals = list(truth)
    for i in range(duplicates):
        src = rng.choice(originals)
        rel = f"Copies/{'Again' if i % 2 else 'More'} {i % 20:02d}/copy {i:05d}.wav"
        dst = os.path.join(lib, rel)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        exact = i % 3 != 0
        if exact:
            shutil.copyfile(os.path.join(lib, src["relPath"]), dst)
        else:
            resave(os.path.join(lib, src["relPath"]), dst)
        truth.append(dict(src, relPath=rel, duplicateOf=src["relPath"], exactCopy=exact, named=False))
    with open(os.path.join(out, "truth.jsonl"), "w") as f:
        for t in truth:
            f.write(json.dumps(t) + "\n")
    print(f"{len(truth)} files: {len(made)} one-shots, {len(made_loops)} loops, {duplicates} copies", file=sys.stderr)


if __name__ == "__main__":
    main()
