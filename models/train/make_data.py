"""Makes the beat model's training and held-out material: generated grooves and songs with known beats.

Each clip is a random arrangement (drums, bass, keys, pad) in 4/4, 3/4 or 6/8 at a known tempo, rendered
either wholly through fluidsynth with the General MIDI sound font, or with its pitched parts through fluidsynth
and its drums laid out here from a Hydrogen drum kit's samples. Levels, swing, fills, humanising, EQ, room
reverb and noise are random. Kits, GM programs and two tempo bands are kept out of training for evaluation.

Writes shards of (spectrogram, beat times, downbeat times, facts) as .npz files.
Usage: make_data.py OUT_DIR SPLIT(train|eval) COUNT SEED [WORKERS]
"""
import json, os, re, struct, subprocess, sys, tempfile, xml.etree.ElementTree as ET
from multiprocessing import Pool
import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from spectrogram import RATE, spectrogram  # noqa: E402

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
KIT_ROOT = "/usr/share/hydrogen/data/drumkits"
CLIP_SECONDS = 31.0

EVAL_KITS = {"ColomboAcousticDrumkit", "HardElectro1", "The Black Pearl 1.0"}
# Kits of hand percussion only: no kick or snare to lay a groove with.
NO_GROOVE_KITS = {"Gimme A Hand 1.0", "circAfrique v4"}
# Program pools: (training, held out)
BASS = ([32, 33, 34, 35, 36, 38, 87], [37, 39])
KEYS = ([0, 1, 2, 4, 5, 16, 17, 24, 25, 26, 27, 11, 80], [3, 6, 18, 28, 81])
PAD = ([48, 49, 50, 88, 89, 90, 91, 52], [51, 92, 94, 95])
GM_KITS = ([0, 8, 16, 24, 32], [25, 40])
# Tempo bands (BPM of the counted beat) only the held-out material uses.
EVAL_TEMPO_BANDS = [(94.0, 100.0), (144.0, 150.0)]

GM_DRUM = {"kick": [36, 35], "snare": [38, 40], "rim": [37], "clap": [39], "hat": [42], "pedal": [44],
           "open": [46], "tom": [41, 43, 45, 47, 48, 50], "crash": [49, 57], "ride": [51, 59], "perc": [54, 70, 56]}


# --- MIDI ---------------------------------------------------------------------------------------------------

def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def write_midi(path, notes, programs):
    """notes: (start s, end s, channel, pitch, velocity). 960 ticks per quarter at 120 BPM: 1920 ticks a second."""
    ev = []
    for ch, prog in programs.items():
        ev.append((0, 0, bytes([0xC0 | ch, prog])))
    for start, end, ch, pitch, vel in notes:
        a = int(round(max(0.0, start) * 1920))
        b = max(a + 1, int(round(end * 1920)))
        ev.append((a, 2, bytes([0x90 | ch, pitch, max(1, min(127, int(vel)))])))
        ev.append((b, 1, bytes([0x80 | ch, pitch, 0])))
    ev.sort(key=lambda e: (e[0], e[1]))
    track = bytearray(b"\x00\xff\x51\x03\x07\xa1\x20")
    last = 0
    for t, _, data in ev:
        track += vlq(t - last) + data
        last = t
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 960))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def render_midi(notes, programs, seconds, rng):
    with tempfile.TemporaryDirectory() as tmp:
        mid, raw = os.path.join(tmp, "a.mid"), os.path.join(tmp, "a.raw")
        write_midi(mid, notes, programs)
        rev = "1" if rng.random() < 0.5 else "0"
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(RATE), "-R", rev, "-C", "0", "-T", "raw",
                        "-O", "float", "-E", "little", "-F", raw, SOUND_FONT, mid],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        x = np.fromfile(raw, dtype="<f4")
    x = x.reshape(-1, 2).mean(axis=1) if len(x) >= 2 else np.zeros(0, np.float32)
    n = int(seconds * RATE)
    return np.pad(x, (0, max(0, n - len(x))))[:n].astype(np.float32)


# --- Hydrogen kits ------------------------------------------------------------------------------------------

def classify(name):
    s = name.lower()
    rules = [("kick", r"kick|bd|bass ?drum|kik"), ("snare", r"snare|sd|snr"), ("rim", r"rim|stick"),
             ("clap", r"clap"), ("open", r"open|hh ?op|hat.*op|\bop\b|ohh|oh\b"), ("pedal", r"pedal|hat.*pd|foot"),
             ("hat", r"hat|hh|hihat"), ("tom", r"tom"), ("crash", r"crash|china|splash|cym"), ("ride", r"ride|bell"),
             ("perc", r"shak|tamb|cowb|conga|bongo|perc|clave|block|drum|click|guiro|cabasa")]
    for cls, pat in rules:
        if re.search(pat, s):
            return cls
    return None


_KIT_CACHE = {}


def load_kit(name):
    if name in _KIT_CACHE:
        return _KIT_CACHE[name]
    root = os.path.join(KIT_ROOT, name)
    tree = ET.parse(os.path.join(root, "drumkit.xml"))
    strip = lambda t: t.split("}")[-1]
    kit = {}
    for inst in tree.iter():
        if strip(inst.tag) != "instrument":
            continue
        iname, files = "", []
        for el in inst.iter():
            tag = strip(el.tag)
            if tag == "name" and not iname:
                iname = el.text or ""
            if tag == "filename" and el.text:
                files.append(el.text)
        cls = classify(iname) or (classify(files[0]) if files else None)
        if not cls or not files:
            continue
        # The loudest layer is usually last; keep up to two layers.
        for f in files[-2:]:
            path = os.path.join(root, f)
            if not os.path.exists(path):
                continue
            try:
                out = subprocess.run(["sox", path, "-t", "raw", "-e", "float", "-b", "32", "-r", str(RATE), "-c", "1",
                                      "-"], check=True, capture_output=True).stdout
            except subprocess.CalledProcessError:
                continue
            x = np.frombuffer(out, dtype=np.float32)[: int(2.5 * RATE)].copy()
            if len(x) > 100 and np.abs(x).max() > 1e-4:
                kit.setdefault(cls, []).append(x / np.abs(x).max())
    _KIT_CACHE[name] = kit
    return kit


def kits():
    return sorted(d for d in os.listdir(KIT_ROOT)
                  if d not in NO_GROOVE_KITS and os.path.exists(os.path.join(KIT_ROOT, d, "drumkit.xml")))


# --- arrangement --------------------------------------------------------------------------------------------

def tempo_for(rng, split, meter):
    lo, hi = (50.0, 130.0) if meter == "6/8" else (60.0, 200.0)
    while True:
        bpm = float(np.exp(rng.uniform(np.log(lo), np.log(hi))))
        in_band = any(a <= bpm < b for a, b in EVAL_TEMPO_BANDS)
        if split == "eval" or not in_band:
            return bpm


def arrange(rng, split):
    """The abstract piece: beat grid, drum hits (time, class, velocity) and pitched notes."""
    meter = rng.choice(["4/4", "3/4", "6/8"], p=[0.6, 0.2, 0.2])
    beats_per_bar, sub = {"4/4": (4, 4), "3/4": (3, 4), "6/8": (2, 3)}[meter]
    bpm = tempo_for(rng, split, meter)
    beat = 60.0 / bpm
    total_beats = int((CLIP_SECONDS + 8.0) / beat) + beats_per_bar * 2
    drift = rng.uniform(-0.04, 0.04) if rng.random() < 0.25 else 0.0
    lengths = beat * (1.0 + drift * np.linspace(-0.5, 0.5, total_beats))
    if rng.random() < 0.2:  # slow wander
        lengths *= 1.0 + 0.015 * np.sin(np.linspace(0, rng.uniform(1, 6), total_beats) + rng.uniform(0, 6))
    grid = np.concatenate([[0.0], np.cumsum(lengths)])  # time of beat k
    lead = rng.uniform(0.0, 1.0)
    grid += lead
    nbars = total_beats // beats_per_bar
    swing = rng.uniform(0.1, 0.33) if (sub == 4 and rng.random() < 0.3) else 0.0
    jitter = rng.uniform(0.0, 0.012)

    def at(bar, beat_i, s):  # time of subdivision s of beat beat_i of bar
        k = bar * beats_per_bar + beat_i
        frac = s / sub
        if swing and s % 2 == 1:
            frac += swing / sub
        return grid[k] + frac * (grid[k + 1] - grid[k]) + rng.normal(0, jitter)

    texture = rng.choice(["full", "drums", "nodrums", "sparse"], p=[0.62, 0.18, 0.08, 0.12])
    drums = []
    steps = beats_per_bar * sub
    # one groove per piece, with a second variant for B sections
    def groove():
        kick = np.zeros(steps)
        snare = np.zeros(steps)
        kick[0] = 1.0
        style = rng.choice(["rock", "four", "half", "sparse", "busy"], p=[0.4, 0.2, 0.15, 0.1, 0.15])
        back = {"4/4": [1, 3], "3/4": [1, 2] if rng.random() < 0.5 else [2], "6/8": [1]}[meter]
        if style == "half" and meter == "4/4":
            back = [2]
        for b in back:
            snare[b * sub] = 1.0
        if style == "four":
            for b in range(beats_per_bar):
                kick[b * sub] = 1.0
        for s in range(1, steps):
            if snare[s]:
                continue
            p = {"sparse": 0.05, "busy": 0.3}.get(style, 0.15)
            if s % sub == 0:
                p *= 1.8
            elif sub == 4 and s % 2 == 1:
                p *= 0.5
            if rng.random() < p:
                kick[s] = 1.0
            elif rng.random() < p * 0.3:
                snare[s] = 0.35  # ghost
        hat_every = rng.choice([1, 2, sub]) if sub == 4 else rng.choice([1, 1, 3])
        hat_cls = "ride" if rng.random() < 0.2 else "hat"
        return kick, snare, hat_every, hat_cls, style
    grooves = [groove(), groove()]
    phrase = int(rng.choice([4, 8]))
    fill_p = rng.uniform(0.3, 0.9)
    clap = rng.random() < 0.25
    perc = rng.random() < 0.3
    for bar in range(nbars):
        g = grooves[(bar // (phrase * 2)) % 2]
        kick, snare, hat_every, hat_cls, style = g
        fill = (bar % phrase == phrase - 1) and rng.random() < fill_p
        fill_from = steps - sub * int(rng.integers(1, min(3, beats_per_bar) + 1)) if fill else steps
        if bar % phrase == 0 and rng.random() < 0.7:
            drums.append((at(bar, 0, 0), "crash", rng.uniform(90, 120)))
        for s in range(steps):
            b, ss = divmod(s, sub)
            t = at(bar, b, ss)
            if s >= fill_from:
                if rng.random() < 0.8:
                    drums.append((t, "tom" if rng.random() < 0.6 else "snare", rng.uniform(70, 115)))
                continue
            if kick[s]:
                drums.append((t, "kick", rng.uniform(95, 127)))
            if snare[s]:
                drums.append((t, "snare", rng.uniform(95, 125) * snare[s]))
                if clap and snare[s] > 0.5:
                    drums.append((t, "clap", rng.uniform(70, 110)))
            if texture != "sparse" and s % hat_every == 0:
                accent = 1.0 if ss == 0 else rng.uniform(0.55, 0.85)
                drums.append((t, hat_cls, rng.uniform(70, 110) * accent))
            if perc and ss % 2 == 0:
                drums.append((t, "perc", rng.uniform(40, 80)))
        if texture == "sparse":
            for b in range(beats_per_bar):
                drums.append((at(bar, b, 0), "pedal", rng.uniform(50, 80)))

    notes = []  # (start, end, role, pitch, velocity)
    key = int(rng.integers(0, 12))
    minor = rng.random() < 0.4
    scale = [0, 2, 3, 5, 7, 8, 10] if minor else [0, 2, 4, 5, 7, 9, 11]
    degrees = rng.choice([0, 3, 4, 5, 1], size=phrase)
    degrees[0] = 0
    harm_every = 1 if rng.random() < 0.75 else 2
    bass_pattern = np.zeros(steps)
    bass_pattern[0] = 1
    for s in range(1, steps):
        if rng.random() < (0.35 if s % sub == 0 else 0.12):
            bass_pattern[s] = 1
    comp = rng.choice(["beats", "offbeats", "arp", "bar"], p=[0.35, 0.2, 0.25, 0.2])
    for bar in range(nbars):
        deg = int(degrees[(bar // harm_every) % phrase])
        root = key + scale[deg]
        chord = [root + scale[(deg + i) % 7] - scale[deg] + (12 if (deg + i) >= 7 else 0) for i in (0, 2, 4)]
        start, end = at(bar, 0, 0), at(bar + 1, 0, 0) if bar + 1 < nbars else at(bar, 0, 0) + beats_per_bar * beat
        if texture != "drums":
            notes.append((start, end - 0.02, "pad", [60 + c for c in chord], rng.uniform(50, 80)))
        if texture == "drums":
            continue
        for s in range(steps):
            if bass_pattern[s]:
                b, ss = divmod(s, sub)
                t = at(bar, b, ss)
                pitch = 36 + (root % 12) + (7 if (s > 0 and rng.random() < 0.25) else 0)
                notes.append((t, t + 0.9 * beat / (1 if s % sub == 0 else 2), "bass", [pitch], rng.uniform(85, 120)))
        for b in range(beats_per_bar):
            if comp == "bar" and b > 0:
                continue
            if comp == "arp":
                for ss in range(sub):
                    t = at(bar, b, ss)
                    p = 60 + chord[(b * sub + ss) % 3] + (12 if ss == sub - 1 else 0)
                    notes.append((t, t + beat / sub, "keys", [p], rng.uniform(60, 95) * (1.0 if ss == 0 else 0.8)))
                continue
            ss = (sub // 2 if sub == 4 else 0) if comp == "offbeats" else 0
            t = at(bar, b, ss)
            dur = beat * (beats_per_bar if comp == "bar" else 0.45)
            vel = rng.uniform(65, 100) * (1.0 if b == 0 else 0.85)
            notes.append((t, t + dur, "keys", [72 + c for c in chord], vel))
    # Beats the listener counts: every beat of the grid (6/8 counts dotted quarters), downbeats at bar starts.
    beat_times = grid[: nbars * beats_per_bar]
    downbeats = beat_times[::beats_per_bar]
    facts = {"meter": str(meter), "bpm": bpm, "texture": str(texture), "swing": swing, "drift": drift}
    return beat_times, downbeats, drums, notes, facts


# --- mixing -------------------------------------------------------------------------------------------------

def room(x, rng):
    t60 = rng.uniform(0.2, 1.5)
    n = int(t60 * RATE)
    ir = rng.normal(0, 1, n) * np.exp(-6.9 * np.arange(n) / n)
    ir[: int(0.01 * RATE)] *= np.linspace(0, 1, int(0.01 * RATE))
    wet = signal.fftconvolve(x, ir)[: len(x)]
    wet *= np.std(x) / (np.std(wet) + 1e-9)
    return x + rng.uniform(0.05, 0.5) * wet


def eq(x, rng):
    if rng.random() < 0.5:
        b, a = signal.butter(2, rng.uniform(2000, 10000) / (RATE / 2), "low")
        x = signal.lfilter(b, a, x)
    if rng.random() < 0.4:
        b, a = signal.butter(2, rng.uniform(40, 400) / (RATE / 2), "high")
        x = signal.lfilter(b, a, x)
    if rng.random() < 0.3:  # a broad bump or dip
        f0 = rng.uniform(200, 5000) / (RATE / 2)
        b, a = signal.iirpeak(f0, rng.uniform(0.7, 3))
        x = x + rng.uniform(-0.5, 1.0) * signal.lfilter(b, a, x)
    return x


def lay_drums(hits, kit, seconds, rng):
    out = np.zeros(int(seconds * RATE) + 3 * RATE, np.float64)
    fallback = {"rim": "snare", "clap": "snare", "open": "hat", "pedal": "hat", "ride": "hat", "crash": "ride",
                "tom": "snare", "perc": "hat", "hat": "perc"}
    gains = {c: rng.uniform(0.4, 1.0) for c in GM_DRUM}
    choice = {c: int(rng.integers(0, 8)) for c in GM_DRUM}
    for t, cls, vel in hits:
        c = cls
        for _ in range(3):
            if c in kit:
                break
            c = fallback.get(c, "snare")
        if c not in kit or t < 0:
            continue
        layers = kit[c]
        s = layers[choice[cls] % len(layers)]
        i = int(t * RATE)
        if i >= len(out):
            continue
        seg = s[: len(out) - i]
        out[i:i + len(seg)] += seg * (vel / 127.0) ** 1.5 * gains[cls]
    return out[: int(seconds * RATE)]


def make_clip(args):
    x, beat_times, downbeats, facts = render_clip(*args)
    return spectrogram(x).astype(np.float16), beat_times, downbeats, facts


def make_clip_audio(index, split, seed):
    return render_clip(index, split, seed)[0]


def render_clip(index, split, seed):
    rng = np.random.default_rng([seed, index, 0 if split == "train" else 1])
    beat_times, downbeats, drums, notes, facts = arrange(rng, split)
    pool = 0 if split == "train" else 1
    roles = {"bass": 0, "keys": 1, "pad": 2}
    programs = {0: int(rng.choice(BASS[pool])), 1: int(rng.choice(KEYS[pool])), 2: int(rng.choice(PAD[pool]))}
    role_gain = {"bass": rng.uniform(0.5, 1.0), "keys": rng.uniform(0.3, 0.9), "pad": rng.uniform(0.1, 0.6)}
    use_kit = rng.random() < 0.5
    midi = []
    for start, end, role, pitches, vel in notes:
        for p in pitches:
            midi.append((start, end, roles[role], int(p), vel * role_gain[role]))
    length = CLIP_SECONDS + 3.0
    if use_kit:
        kit_names = [k for k in kits() if (k in EVAL_KITS) == (split == "eval")]
        kit_name = str(rng.choice(kit_names))
        facts["drums"] = kit_name
        music = render_midi(midi, programs, length, rng) if midi else np.zeros(int(length * RATE), np.float32)
        drum_audio = lay_drums(drums, load_kit(kit_name), length, rng) if facts["texture"] != "nodrums" else 0.0
        m_rms = np.sqrt(np.mean(music ** 2)) + 1e-9
        d_rms = np.sqrt(np.mean(np.asarray(drum_audio) ** 2)) + 1e-9
        x = music / m_rms * rng.uniform(0.3, 1.0) + drum_audio / d_rms * rng.uniform(0.5, 1.2) if midi else drum_audio
        x = np.asarray(x, np.float64)
    else:
        gm_kit = int(rng.choice(GM_KITS[pool]))
        facts["drums"] = f"gm{gm_kit}"
        programs[9] = gm_kit
        if facts["texture"] != "nodrums":
            choice = {c: int(rng.choice(v)) for c, v in GM_DRUM.items()}
            dg = rng.uniform(0.7, 1.0)
            for t, cls, vel in drums:
                midi.append((t, t + 0.1, 9, choice[cls], vel * dg))
        x = render_midi(midi, programs, length, rng).astype(np.float64)
    facts["programs"] = programs
    x = eq(x, rng)
    if rng.random() < 0.6:
        x = room(x, rng)
    # Start somewhere in the first bars so that the clip does not always open on a downbeat.
    offset = rng.uniform(0.0, 3.0)
    i0 = int(offset * RATE)
    x = x[i0:i0 + int(CLIP_SECONDS * RATE)]
    x = x / (np.abs(x).max() + 1e-9) * 10 ** (rng.uniform(-24, -1) / 20)
    if rng.random() < 0.3:
        x = x + rng.normal(0, 10 ** (rng.uniform(-70, -45) / 20), len(x))
    if rng.random() < 0.15:  # fade in or out
        n = len(x)
        env = np.ones(n)
        k = int(rng.uniform(1, 6) * RATE)
        if rng.random() < 0.5:
            env[:k] = np.linspace(0, 1, k)
        else:
            env[-k:] = np.linspace(1, 0, k)
        x = x * env
    x = x.astype(np.float32)
    sel = lambda t: (t - offset)[(t - offset >= 0) & (t - offset < CLIP_SECONDS)]
    facts["offset"] = offset
    return x, sel(beat_times).astype(np.float32), sel(downbeats).astype(np.float32), facts


def main():
    out, split, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    workers = int(sys.argv[5]) if len(sys.argv) > 5 else 4
    os.makedirs(out, exist_ok=True)
    shard = 100
    with Pool(workers) as pool:
        for a in range(0, count, shard):
            path = os.path.join(out, f"{split}-{a // shard:04d}.npz")
            if os.path.exists(path):
                continue
            clips = pool.map(make_clip, [(i, split, seed) for i in range(a, min(count, a + shard))])
            np.savez(path, specs=np.stack([c[0] for c in clips]),
                     beats=np.array([c[1] for c in clips], dtype=object),
                     downbeats=np.array([c[2] for c in clips], dtype=object),
                     facts=json.dumps([c[3] for c in clips]))
            print(path, flush=True)


if __name__ == "__main__":
    main()
