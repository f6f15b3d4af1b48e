# Makes the sound tagger's training and held-out material, all of it here: General MIDI programs through
# fluidsynth, Hydrogen's drum kits, espeak-ng voices, and noise, tones and silence made in numpy. Every clip is
# 2.5 s of mono 32 kHz audio (a one-shot starts at its onset and is padded with silence, as the tagger hears a
# short file) after random gain, EQ and room-like reverb. Held-out programs, kits and voices are written as
# neutrally named WAV files for the scan to judge.
#
#   make_tagger_data.py TOOL OUT_DIR [SEED]   (run by scripts/train-models with Debian's /usr/bin/python3)
# With a SEED other than the first, only more training clips are written (the held-out files come from the first).
import csv, json, os, random, re, subprocess, sys, tempfile
from multiprocessing import Pool

import numpy as np
import scipy.io.wavfile
import scipy.signal

import midi_file

SEED = 36
RATE = 32000
CLIP = 80000  # 2.5 s
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
KITS = "/usr/share/hydrogen/data/drumkits"

# Held out of training, for the scan to judge.
HELD_PROGRAMS = {1, 5, 12, 17, 25, 29, 33, 38, 41, 49, 53, 57, 65, 73, 81, 89, 105}
HELD_GM_KITS = {32}  # the jazz kit
HELD_KITS = {"ColomboAcousticDrumkit", "HardElectro1", "Millo_MultiLayered3"}
HELD_VOICES = {"+m3", "+f4"}

DRUMS, BASS, GUITARS, KEYS, SYNTHS, STRINGS, VOCALS, FX = range(8)


def program_recipe(p):
    """(class names with targets, pitch range, truth group or None when the group is a matter of taste)."""
    keys = (KEYS, (36, 96))
    table = {
        0: ({"Piano": 1, "Keyboard (musical)": 0.7}, *keys), 1: ({"Piano": 1, "Keyboard (musical)": 0.7}, *keys),
        2: ({"Piano": 1, "Electric piano": 0.5}, *keys), 3: ({"Piano": 1, "Keyboard (musical)": 0.7}, *keys),
        4: ({"Electric piano": 1, "Keyboard (musical)": 0.7}, *keys),
        5: ({"Electric piano": 1, "Keyboard (musical)": 0.7}, *keys),
        6: ({"Harpsichord": 1, "Keyboard (musical)": 0.7}, *keys),
        7: ({"Electric piano": 0.8, "Keyboard (musical)": 0.8}, *keys),
        8: ({"Glockenspiel": 0.6, "Mallet percussion": 0.9}, KEYS, (60, 96)),
        9: ({"Glockenspiel": 1, "Mallet percussion": 0.8}, KEYS, (60, 96)),
        10: ({"Chime": 0.8, "Mallet percussion": 0.6}, None, (60, 96)),
        11: ({"Vibraphone": 1, "Mallet percussion": 0.9}, KEYS, (48, 90)),
        12: ({"Marimba, xylophone": 1, "Mallet percussion": 0.9}, KEYS, (45, 90)),
        13: ({"Marimba, xylophone": 1, "Mallet percussion": 0.9}, KEYS, (55, 96)),
        14: ({"Tubular bells": 1, "Mallet percussion": 0.6}, KEYS, (55, 84)),
        15: ({"Zither": 1, "Plucked string instrument": 0.8}, None, (50, 88)),
        16: ({"Organ": 1, "Electronic organ": 0.8}, KEYS, (36, 88)),
        17: ({"Organ": 1, "Hammond organ": 0.8}, KEYS, (36, 88)),
        18: ({"Organ": 1, "Hammond organ": 1}, KEYS, (36, 88)),
        19: ({"Organ": 1}, KEYS, (30, 84)), 20: ({"Organ": 1}, KEYS, (36, 84)),
        21: ({"Accordion": 1}, KEYS, (45, 84)), 22: ({"Harmonica": 1}, STRINGS, (55, 84)),
        23: ({"Accordion": 1}, KEYS, (45, 84)),
        24: ({"Guitar": 1, "Acoustic guitar": 1, "Plucked string instrument": 0.8}, GUITARS, (40, 84)),
        25: ({"Guitar": 1, "Acoustic guitar": 1, "Plucked string instrument": 0.8}, GUITARS, (40, 84)),
        26: ({"Guitar": 1, "Electric guitar": 1}, GUITARS, (40, 84)),
        27: ({"Guitar": 1, "Electric guitar": 1}, GUITARS, (40, 84)),
        28: ({"Guitar": 1, "Electric guitar": 1}, GUITARS, (40, 76)),
        29: ({"Guitar": 1, "Electric guitar": 1, "Distortion": 0.8}, GUITARS, (40, 80)),
        30: ({"Guitar": 1, "Electric guitar": 1, "Distortion": 1}, GUITARS, (40, 80)),
        31: ({"Guitar": 1, "Electric guitar": 0.8}, GUITARS, (45, 84)),
        32: ({"Bass guitar": 0.8, "Double bass": 0.8}, BASS, (28, 55)),
        38: ({"Bass guitar": 1}, BASS, (28, 52)), 39: ({"Bass guitar": 1}, BASS, (28, 52)),
        40: ({"Violin, fiddle": 1, "Bowed string instrument": 1}, STRINGS, (55, 96)),
        41: ({"Violin, fiddle": 1, "Bowed string instrument": 1}, STRINGS, (48, 84)),
        42: ({"Cello": 1, "Bowed string instrument": 1}, STRINGS, (36, 72)),
        43: ({"Bowed string instrument": 1, "Double bass": 0.5}, None, (28, 55)),
        44: ({"String section": 1, "Bowed string instrument": 1}, STRINGS, (40, 88)),
        45: ({"Pizzicato": 1, "Bowed string instrument": 0.6}, STRINGS, (40, 84)),
        46: ({"Harp": 1, "Plucked string instrument": 0.5}, KEYS, (36, 90)),
        47: ({"Timpani": 1, "Drum": 0.8}, DRUMS, (36, 55)),
        52: ({"Choir": 1, "Singing": 0.8}, VOCALS, (48, 79)),
        53: ({"Singing": 0.9, "Humming": 0.6, "Choir": 0.6}, VOCALS, (48, 79)),
        54: ({"Synthetic singing": 1, "Singing": 0.5}, VOCALS, (48, 79)),
        55: ({"Orchestra": 1}, STRINGS, (40, 79)),
        56: ({"Trumpet": 1, "Brass instrument": 1}, STRINGS, (55, 84)),
        57: ({"Trombone": 1, "Brass instrument": 1}, STRINGS, (40, 72)),
        58: ({"Brass instrument": 1}, STRINGS, (28, 58)),
        59: ({"Trumpet": 1, "Brass instrument": 1}, STRINGS, (55, 84)),
        60: ({"French horn": 1, "Brass instrument": 1}, STRINGS, (41, 77)),
        61: ({"Brass instrument": 1, "Trumpet": 0.5}, STRINGS, (45, 80)),
        62: ({"Brass instrument": 0.8, "Synthesizer": 0.5}, None, (45, 80)),
        63: ({"Brass instrument": 0.8, "Synthesizer": 0.5}, None, (45, 80)),
        71: ({"Clarinet": 1, "Wind instrument, woodwind instrument": 1}, STRINGS, (50, 88)),
        78: ({"Whistling": 1}, None, (60, 96)),
        104: ({"Sitar": 1, "Plucked string instrument": 0.8}, GUITARS, (48, 79)),
        105: ({"Banjo": 1, "Plucked string instrument": 0.8}, GUITARS, (48, 84)),
        106: ({"Plucked string instrument": 1, "Guitar": 0.4}, GUITARS, (48, 79)),
        107: ({"Zither": 1, "Plucked string instrument": 1}, GUITARS, (48, 84)),
        108: ({"Mallet percussion": 1}, KEYS, (55, 84)),
        109: ({"Bagpipes": 1}, STRINGS, (55, 79)), 110: ({"Violin, fiddle": 1, "Bowed string instrument": 1}, STRINGS, (55, 88)),
        111: ({"Wind instrument, woodwind instrument": 1}, STRINGS, (60, 84)),
        112: ({"Chime": 1}, None, (70, 96)), 113: ({"Percussion": 1, "Cowbell": 0.5}, DRUMS, (60, 80)),
        114: ({"Steelpan": 1, "Percussion": 0.6}, DRUMS, (55, 84)), 115: ({"Wood block": 1, "Percussion": 0.7}, DRUMS, (55, 80)),
        116: ({"Drum": 1, "Percussion": 0.7}, DRUMS, (36, 60)), 117: ({"Drum": 1, "Percussion": 0.7}, DRUMS, (40, 72)),
        118: ({"Drum machine": 1, "Drum": 0.8}, DRUMS, (40, 72)), 119: ({"Cymbal": 0.6, "Sound effect": 0.6}, None, (50, 72)),
        122: ({"Ocean": 1, "Waves, surf": 1}, FX, (60, 60)), 123: ({"Bird": 1, "Bird vocalization, bird call, bird song": 1}, FX, (60, 84)),
        124: ({"Beep, bleep": 0.8, "Ringtone": 0.6}, None, (60, 72)), 125: ({"Vehicle": 1, "Sound effect": 0.6}, FX, (60, 60)),
        126: ({"Applause": 1, "Crowd": 0.6}, FX, (60, 60)), 127: ({"Explosion": 0.8, "Boom": 0.6}, FX, (50, 70)),
    }
    if p in table:
        return table[p]
    if 33 <= p <= 37:
        return {"Bass guitar": 1}, BASS, (28, 55)
    if 48 <= p <= 51:
        return {"String section": 1, "Bowed string instrument": 0.9, "Orchestra": 0.5}, STRINGS, (40, 84)
    if 64 <= p <= 67:
        return {"Saxophone": 1, "Wind instrument, woodwind instrument": 0.9}, STRINGS, (45, 81)
    if 68 <= p <= 79:
        flute = p in (72, 73, 74, 75, 77)
        names = {"Flute": 1} if flute else {}
        names["Wind instrument, woodwind instrument"] = 1
        return names, STRINGS, ((60, 96) if flute else (50, 84))
    if 80 <= p <= 103:
        return {"Synthesizer": 1}, SYNTHS, (36, 84)
    return None  # fret and breath noise: not any one group's sound


# General MIDI percussion keys: class targets by note.
GM_DRUMS = {35: {"Bass drum": 1, "Drum": 0.7}, 36: {"Bass drum": 1, "Drum": 0.7}, 37: {"Rimshot": 1, "Snare drum": 0.5},
            38: {"Snare drum": 1, "Drum": 0.7}, 39: {"Clapping": 1}, 40: {"Snare drum": 1, "Drum": 0.7},
            42: {"Hi-hat": 1, "Cymbal": 0.5}, 44: {"Hi-hat": 1, "Cymbal": 0.5}, 46: {"Hi-hat": 1, "Cymbal": 0.6},
            49: {"Cymbal": 1}, 51: {"Cymbal": 1}, 52: {"Cymbal": 1}, 53: {"Cymbal": 1}, 55: {"Cymbal": 1},
            57: {"Cymbal": 1}, 59: {"Cymbal": 1}, 54: {"Tambourine": 1}, 56: {"Cowbell": 1},
            58: {"Rattle (instrument)": 1}, 69: {"Maraca": 0.7, "Percussion": 0.7}, 70: {"Maraca": 1},
            75: {"Wood block": 1}, 76: {"Wood block": 1}, 77: {"Wood block": 1}}
for n in (41, 43, 45, 47, 48, 50, 60, 61, 62, 63, 64, 65, 66):
    GM_DRUMS[n] = {"Drum": 1, "Percussion": 0.6}
for n in (67, 68, 73, 74, 78, 79, 80, 81):
    GM_DRUMS[n] = {"Percussion": 1}
GM_KITS = [0, 8, 16, 24, 25, 32, 40, 48]

KIT_WORDS = [(r"kick|bd|bassdrum|bass_drum|_k_|^k_|kik", {"Bass drum": 1, "Drum": 0.7}),
             (r"snare|sn|sd", {"Snare drum": 1, "Drum": 0.7}), (r"rim|stick", {"Rimshot": 1}),
             (r"hat|hh|chh|ohh", {"Hi-hat": 1, "Cymbal": 0.5}),
             (r"cow", {"Cowbell": 1}), (r"crash|ride|cym|splash|china|bell", {"Cymbal": 1}),
             (r"clap", {"Clapping": 1}),
             (r"tom|conga|bongo|djembe|tabla|tumba|quinto|timbal", {"Drum": 1, "Percussion": 0.6}),
             (r"tamb", {"Tambourine": 1}), (r"shak|mara|cabasa", {"Maraca": 1}),
             (r"block|clave", {"Wood block": 1})]


def kit_piece(name):
    low = name.lower()
    if re.search(r"fx|empty|noise|vox|voice", low):
        return None
    for pattern, target in KIT_WORDS:
        if re.search(pattern, low):
            return target
    return {"Percussion": 1, "Drum": 0.5}


# --- Audio helpers -------------------------------------------------------------------------------------------

def smf(events, path):
    """A format-0 MIDI file from (time in s, bytes) events; 960 ticks a second."""
    midi_file.write_smf_seconds(path, events)


def render(events, seconds):
    with tempfile.TemporaryDirectory() as tmp:
        mid, wav = os.path.join(tmp, "a.mid"), os.path.join(tmp, "a.wav")
        smf(events + [(seconds, [0xB0, 123, 0])], mid)
        subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.5", "-r", str(RATE), "-T", "wav",
                        "-F", wav, SOUNDFONT, mid], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return read_audio(wav)


def read_audio(path):
    """Any file sox reads, as mono float at 32 kHz."""
    raw = subprocess.run(["sox", path, "-t", "f32", "-r", str(RATE), "-c", "1", "-"], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return np.frombuffer(raw, dtype=np.float32).copy()


def fit(x, offset=0):
    out = np.zeros(CLIP, np.float32)
    part = x[offset:offset + CLIP]
    out[:len(part)] = part
    return out


def colour(rng, x):
    """Random gain, a random tilt of low and high shelves, and sometimes a small room."""
    if rng.random() < 0.7:
        lo, hi = rng.uniform(80, 400), rng.uniform(2000, 9000)
        b, a = scipy.signal.butter(1, lo / (RATE / 2), "low")
        low = scipy.signal.lfilter(b, a, x)
        b, a = scipy.signal.butter(1, hi / (RATE / 2), "high")
        high = scipy.signal.lfilter(b, a, x)
        x = x + (10 ** (rng.uniform(-6, 6) / 20) - 1) * low + (10 ** (rng.uniform(-8, 6) / 20) - 1) * high
    if rng.random() < 0.5:
        length = int(RATE * rng.uniform(0.15, 1.0))
        t = np.arange(length) / RATE
        ir = rng.standard_normal(length) * np.exp(-6.9 * t / (length / RATE))
        ir *= rng.uniform(0.05, 0.35) / np.sqrt(np.sum(ir ** 2))
        ir[0] = 1.0
        x = scipy.signal.fftconvolve(x, ir)[:len(x)]
    if rng.random() < 0.2:  # a little background hiss the label does not mention
        x = x + rng.standard_normal(len(x)) * np.sqrt(np.mean(x ** 2) + 1e-12) * 10 ** (rng.uniform(-45, -30) / 20)
    peak = np.max(np.abs(x)) + 1e-9
    return (x / peak * 10 ** (rng.uniform(-30, -1) / 20)).astype(np.float32)


# --- Sources -------------------------------------------------------------------------------------------------

def gm_program_items(args):
    p, held, seed = args
    rng = np.random.default_rng(seed)
    recipe = program_recipe(p)
    if recipe is None:
        return []
    target, truth, (lo, hi) = recipe
    shots = 14 if held else 44
    phrases = 5 if held else 10
    events, marks = [(0, [0xC0, p])], []
    t = 0.2
    for _ in range(shots):
        pitch, vel = int(rng.integers(lo, hi + 1)), int(rng.integers(35, 128))
        length = float(rng.uniform(0.08, 2.0))
        events += [(t, [0x90, pitch, vel]), (t + length, [0x80, pitch, 0])]
        marks.append(("shot", t))
        t += 3.2
    for _ in range(phrases):
        start, end = t, t + 6.0
        step = float(rng.choice([0.125, 0.25, 0.5, 1.0]))
        chord = rng.random() < 0.3 and truth not in (BASS, STRINGS)
        s = start
        while s < end - 0.1:
            length = step * float(rng.uniform(0.5, 1.0))
            root = int(rng.integers(lo, hi + 1))
            for pitch in ([root, root + 4, root + 7] if chord else [root]):
                pitch = min(127, pitch)
                vel = int(rng.integers(50, 120))
                events += [(s, [0x90, pitch, vel]), (s + length, [0x80, pitch, 0])]
            s += step * int(rng.integers(1, 3))
        marks.append(("stem", start))
        t = end + 1.5
    audio = render(events, t + 1)
    items = []
    for kind, start in marks:
        at = int(start * RATE)
        if kind == "shot":
            clip = fit(audio, max(0, at - int(rng.integers(0, 400))))
            if np.max(np.abs(clip)) < 1e-4:
                continue
            items.append((clip, target, truth, f"gm{p:03d}-shot"))
        else:
            for k in range(2):
                clip = fit(audio, at + int(rng.integers(0, 3 * RATE)) if k else at)
                items.append((clip, target, truth, f"gm{p:03d}-stem"))
    return items


def gm_drum_items(args):
    kit, held, seed = args
    rng = np.random.default_rng(seed)
    events, marks, t = [(0, [0xC9, kit])], [], 0.2
    notes = sorted(GM_DRUMS)
    for rep in range(1 if held else 3):
        for n in notes:
            vel = int(rng.integers(40, 128))
            events += [(t, [0x99, n, vel]), (t + 0.1, [0x89, n, 0])]
            marks.append((n, t))
            t += 2.0
    loops = 6 if held else 14
    for _ in range(loops):
        start = t
        step = 60 / float(rng.uniform(80, 170)) / 4
        kick, snare, hat = int(rng.choice([35, 36])), int(rng.choice([38, 40, 39])), int(rng.choice([42, 44, 46, 51]))
        pattern = [(kick, [0, 8] + ([10] if rng.random() < 0.5 else [])), (snare, [4, 12]),
                   (hat, list(range(0, 16, int(rng.choice([1, 2])))))]
        for bar in range(3):
            for note, steps in pattern:
                for s in steps:
                    when = start + (bar * 16 + s) * step
                    events += [(when, [0x99, note, int(rng.integers(60, 127))]), (when + 0.05, [0x89, note, 0])]
        marks.append(("loop", start))
        t = start + 48 * step + 1.0
    audio = render(events, t + 1)
    items = []
    for what, start in marks:
        at = int(start * RATE)
        if what == "loop":
            items.append((fit(audio, at), {"Drum kit": 1, "Drum": 0.8, "Bass drum": 0.7, "Snare drum": 0.7,
                                            "Hi-hat": 0.6}, DRUMS, f"gmkit{kit}-loop"))
        else:
            clip = fit(audio, max(0, at - int(rng.integers(0, 400))))
            if np.max(np.abs(clip)) >= 1e-4:
                items.append((clip, GM_DRUMS[what], DRUMS, f"gmkit{kit}-shot"))
    return items


def hydrogen_items(args):
    kit, held, seed = args
    rng = np.random.default_rng(seed)
    folder = os.path.join(KITS, kit)
    pieces = []
    for name in sorted(os.listdir(folder)):
        if not name.lower().endswith((".wav", ".flac")):
            continue
        target = kit_piece(name)
        if target is None:
            continue
        x = read_audio(os.path.join(folder, name))
        if len(x) > 100 and np.max(np.abs(x)) > 1e-4:
            pieces.append((x, target))
    items = []
    for x, target in pieces:
        items.append((fit(x), target, DRUMS, f"kit-{kit}-shot"))
    kicks = [x for x, t in pieces if "Bass drum" in t]
    snares = [x for x, t in pieces if "Snare drum" in t or "Clapping" in t]
    hats = [x for x, t in pieces if "Hi-hat" in t]
    if kicks and snares and hats:
        for _ in range(4 if held else 10):
            out = np.zeros(CLIP + RATE, np.float32)
            step = int(RATE * 60 / float(rng.uniform(80, 170)) / 4)
            k, s, h = kicks[rng.integers(len(kicks))], snares[rng.integers(len(snares))], hats[rng.integers(len(hats))]
            for i in range(0, CLIP // step):
                for x, hit, g in ((k, i % 8 == 0 or (i % 16 == 10 and rng.random() < 0.5), 1.0),
                                  (s, i % 8 == 4, 0.9), (h, i % 2 == 0, 0.5)):
                    if hit:
                        part = x[:len(out) - i * step]
                        out[i * step:i * step + len(part)] += g * part
            items.append((fit(out), {"Drum kit": 1, "Drum": 0.8, "Bass drum": 0.7, "Snare drum": 0.7, "Hi-hat": 0.6},
                          DRUMS, f"kit-{kit}-loop"))
    return items


WORDS = ("the quick brown fox jumps over a lazy dog while seven bright singers hold every note and "
         "music plays on through the night we count one two three four and then begin again "
         "please leave the door open today because tomorrow is another day with rain").split()
SING = ["la", "na", "oh", "ah", "yeah", "love", "me", "do", "you", "hey", "mmm", "ooh", "so", "high"]


def voice_items(args):
    index, voice, held, seed = args
    rng = random.Random(seed)
    lang, variant = voice
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "v.wav")
        sung = rng.random() < 0.35
        if sung:
            parts = []
            for _ in range(rng.randint(5, 10)):
                parts.append(f'<prosody pitch="{rng.randint(-40, 60)}%" rate="{rng.randint(20, 50)}%">'
                             f'{rng.choice(SING)}{rng.choice(["", "a", "o"])}</prosody>')
            text, extra = "<speak>" + " ".join(parts) + "</speak>", ["-m"]
        else:
            text, extra = " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 16))), []
        subprocess.run(["espeak-ng", "-v", lang + variant, "-s", str(rng.randint(120, 200)),
                        "-p", str(rng.randint(20, 80)), "-w", wav, *extra, text], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x = read_audio(wav)
    female = variant.startswith("+f")
    if sung:
        target = {"Singing": 1, "Female singing" if female else "Male singing": 0.7, "Speech": 0.3}
    else:
        target = {"Speech": 1, "Female speech, woman speaking" if female else "Male speech, man speaking": 0.8,
                  "Narration, monologue": 0.4}
    return [(fit(x), target, VOCALS, "voice-sung" if sung else "voice-speech")]


def synthetic_items(args):
    index, seed = args
    rng = np.random.default_rng(seed)
    kind = ["white", "pink", "brown", "whoosh", "boom", "sine", "beep", "silence", "hush"][index % 9]
    n = CLIP
    t = np.arange(n) / RATE
    length = int(RATE * rng.uniform(0.5, 2.5))
    env = np.zeros(n)
    env[:length] = 1
    if kind in ("white", "pink", "brown"):
        w = rng.standard_normal(n)
        spec = np.fft.rfft(w)
        f = np.fft.rfftfreq(n, 1 / RATE) + 1
        spec /= {"white": 1, "pink": np.sqrt(f), "brown": f}[kind]
        x = np.fft.irfft(spec, n) * env
        target = {"white": {"White noise": 1, "Noise": 0.8}, "pink": {"Pink noise": 1, "Noise": 0.8},
                  "brown": {"Noise": 1}}[kind]
        return [(x.astype(np.float32), target, FX, "noise")]
    if kind == "whoosh":
        w = rng.standard_normal(n)
        centre = np.geomspace(rng.uniform(200, 800), rng.uniform(3000, 10000), n)
        if rng.random() < 0.5:
            centre = centre[::-1]
        out = np.zeros(n)
        for i in range(0, n, 1600):
            b, a = scipy.signal.butter(2, [centre[i] * 0.7 / (RATE / 2), min(0.99, centre[i] * 1.4 / (RATE / 2))], "band")
            out[i:i + 1600] = scipy.signal.lfilter(b, a, w[i:i + 1600])
        shape = np.sin(np.pi * np.clip(t / (length / RATE), 0, 1)) ** 2
        return [((out * shape).astype(np.float32), {"Whoosh, swoosh, swish": 1, "Sound effect": 0.6}, FX, "whoosh")]
    if kind == "boom":
        w = rng.standard_normal(n)
        b, a = scipy.signal.butter(2, rng.uniform(150, 1500) / (RATE / 2), "low")
        x = scipy.signal.lfilter(b, a, w) * np.exp(-t / rng.uniform(0.3, 1.2))
        x += 0.5 * np.sin(2 * np.pi * rng.uniform(35, 60) * t) * np.exp(-t / 0.8)
        return [(x.astype(np.float32), {"Explosion": 1, "Boom": 1, "Sound effect": 0.5}, FX, "boom")]
    if kind == "sine":
        f0 = rng.uniform(60, 3000)
        x = np.sin(2 * np.pi * f0 * t) * env
        return [(x.astype(np.float32), {"Sine wave": 1}, None, "tone")]
    if kind == "beep":
        out = np.zeros(n)
        f0 = rng.uniform(500, 3000)
        on = int(RATE * rng.uniform(0.05, 0.3))
        gap = on + int(RATE * rng.uniform(0.05, 0.4))
        for k in range(int(rng.integers(1, 5))):
            s = k * gap
            if s + on < n:
                out[s:s + on] = np.sin(2 * np.pi * f0 * t[:on])
        return [(out.astype(np.float32), {"Beep, bleep": 1}, FX, "beep")]
    if kind == "silence":
        return [(np.zeros(n, np.float32), {}, None, "silence")]
    return [((rng.standard_normal(n) * 10 ** (rng.uniform(-90, -70) / 20)).astype(np.float32), {}, None, "silence")]


# --- Assembly ------------------------------------------------------------------------------------------------

def finish(job):
    """Colours every item of one source with its own generator (the silences stay as they are)."""
    func, args, seed = job
    rng = np.random.default_rng(seed)
    out = []
    for clip, target, truth, tag in func(args):
        if tag != "silence":
            clip = colour(rng, clip)
        out.append((clip, target, truth, tag))
    return out


def main():
    tool, out_dir = sys.argv[1], sys.argv[2]
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else SEED
    os.makedirs(out_dir, exist_ok=True)
    classes = subprocess.run([tool, "classes"], check=True, stdout=subprocess.PIPE, text=True).stdout
    index_of = {}
    for line in classes.splitlines():
        idx, group, name = line.split("\t")
        index_of[name] = int(idx)
    rng = random.Random(seed)
    jobs = []  # (function, args, seed, held)
    for p in range(128):
        jobs.append((gm_program_items, (p, p in HELD_PROGRAMS, rng.randrange(1 << 30)), p in HELD_PROGRAMS))
    for kit in GM_KITS:
        jobs.append((gm_drum_items, (kit, kit in HELD_GM_KITS, rng.randrange(1 << 30)), kit in HELD_GM_KITS))
    for kit in sorted(os.listdir(KITS)):
        if os.path.isdir(os.path.join(KITS, kit)):
            jobs.append((hydrogen_items, (kit, kit in HELD_KITS, rng.randrange(1 << 30)), kit in HELD_KITS))
    langs = ["en", "en-us", "de", "fr", "es", "it", "pt", "nl"]
    variants = ["", "+m1", "+m2", "+m3", "+m4", "+m5", "+m7", "+f1", "+f2", "+f3", "+f4", "+f5"]
    for i in range(900):
        voice = (rng.choice(langs), rng.choice(variants))
        held = voice[1] in HELD_VOICES
        if held and rng.random() < 0.6:
            continue  # a smaller held-out set than the training one
        jobs.append((voice_items, (i, voice, held, rng.randrange(1 << 30)), held))
    for i in range(1100):
        held = i >= 1000
        jobs.append((synthetic_items, (i, rng.randrange(1 << 30)), held))
    seeds = [rng.randrange(1 << 30) for _ in jobs]
    with Pool(4) as pool:
        results = pool.map(finish, [(f, a, s) for (f, a, _), s in zip(jobs, seeds)], chunksize=1)

    train_clips = open(os.path.join(out_dir, "train.f32"), "wb")
    labels, tags = [], []
    held_dir = os.path.join(out_dir, "held")
    os.makedirs(held_dir, exist_ok=True)
    truth_rows = []
    for (_, _, held), items in zip(jobs, results):
        for clip, target, truth, tag in items:
            if held:
                if truth is None or seed != SEED:
                    continue
                name = f"Audio {len(truth_rows) + 1:04d}.wav"
                # Written at 44.1 kHz, 16-bit, as sample files usually are; trailing silence trimmed.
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
    if seed == SEED:
        with open(os.path.join(out_dir, "held.csv"), "w", newline="") as f:
            csv.writer(f).writerows([("file", "group", "source")] + truth_rows)
    print(f"{len(labels)} training clips, {len(truth_rows)} held-out files")


if __name__ == "__main__":
    main()
