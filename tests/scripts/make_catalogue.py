#!/usr/bin/python3
"""Makes a small music catalogue to learn tags from: arrangements in six styles and four moods, written as MIDI here,
rendered with fluidsynth and the fluid-soundfont-gm bank, encoded to FLAC with sox, and tagged by the program's own
tag writer (`vorn-audio invoke meta_run`, in place).

    make_catalogue.py --program PATH/vorn-audio --out DIR [--tagged 200] [--untagged 12] [--seed 7] [--seconds 12]

The tagged files carry a genre and a mood in the catalogue's own words ("Hip Hop", "Drum & Bass", "Chill"); the
untagged ones are left bare, for checking what is suggested on files learning never heard. DIR/catalogue.json
lists every file with the genre and mood it was made in. The same seed makes the same arrangements.

Style comes from the instruments, drums, tempo and rhythm; mood from mode, tempo, register, density and level.
"""

import argparse
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
PPQ = 480
DRUMS = 9

GENRES = ["Rock", "Jazz", "Hip Hop", "Drum & Bass", "Ambient", "Orchestral"]
MOODS = ["Happy", "Sad", "Energetic", "Chill"]

MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]
# Scale degrees of the chord roots, four bars each round.
PROGRESSIONS = {"major": [[0, 4, 5, 3], [0, 3, 4, 4], [0, 5, 3, 4]], "minor": [[0, 5, 2, 6], [0, 3, 4, 0], [0, 6, 5, 4]]}

# Per mood: mode, tempo factor, register shift, note density (0..1), velocity.
MOOD_SHAPES = {
    "Happy": ("major", 1.1, 12, 0.8, 100),
    "Sad": ("minor", 0.78, -5, 0.4, 62),
    "Energetic": ("minor", 1.22, 0, 1.0, 122),
    "Chill": ("major", 0.72, 0, 0.3, 50),
}
GENRE_TEMPI = {"Rock": 124, "Jazz": 132, "Hip Hop": 90, "Drum & Bass": 172, "Ambient": 72, "Orchestral": 96}


class Track:
    """Timed MIDI events, written as one format-0 track."""

    def __init__(self):
        self.events = []  # (tick, order, bytes)

    def program(self, channel, number):
        self.events.append((0, 0, bytes([0xC0 | channel, number])))

    def note(self, channel, start, length, pitch, velocity):
        pitch = max(0, min(127, pitch))
        velocity = max(1, min(127, int(velocity)))
        self.events.append((int(start), 2, bytes([0x90 | channel, pitch, velocity])))
        self.events.append((int(start + max(length, 10)), 1, bytes([0x80 | channel, pitch, 0])))

    def write(self, path, bpm):
        def varlen(n):
            out = [n & 0x7F]
            n >>= 7
            while n:
                out.insert(0, (n & 0x7F) | 0x80)
                n >>= 7
            return bytes(out)

        micros = int(60_000_000 / bpm)
        body = varlen(0) + b"\xff\x51\x03" + micros.to_bytes(3, "big")
        now = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            body += varlen(tick - now) + data
            now = tick
        body += varlen(PPQ) + b"\xff\x2f\x00"
        with open(path, "wb") as out:
            out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQ))
            out.write(b"MTrk" + struct.pack(">I", len(body)) + body)


def arrange(genre, mood, rng, seconds):
    mode, tempo_factor, shift, density, velocity = MOOD_SHAPES[mood]
    bpm = GENRE_TEMPI[genre] * tempo_factor * rng.uniform(0.93, 1.07)
    scale = MAJOR if mode == "major" else MINOR
    key = 48 + rng.randrange(12)
    beat = PPQ
    bar = 4 * beat
    bars = int(seconds * bpm / 60 / 4) + 2
    progression = rng.choice(PROGRESSIONS[mode])
    t = Track()

    def pitch(degree, octave=0):
        return key + scale[degree % 7] + 12 * (degree // 7 + octave)

    def chord(degree, sevenths=False):
        notes = [pitch(degree), pitch(degree + 2), pitch(degree + 4)]
        return notes + [pitch(degree + 6)] if sevenths else notes

    def vel(base=0):
        return velocity + base + rng.randint(-8, 8)

    def melody(channel, octave, step, rest_chance):
        for b in range(bars):
            root = progression[b % 4]
            for s in range(0, bar, step):
                if rng.random() < rest_chance:
                    continue
                degree = root + rng.choice([0, 2, 4, 4, 7, 1, 5])
                t.note(channel, b * bar + s, step * 0.9, pitch(degree, octave) + shift, vel(-10))

    if genre == "Rock":
        t.program(0, 30)  # distortion guitar
        t.program(1, 34)  # picked bass
        t.program(2, 29 if mood != "Chill" else 27)
        for b in range(bars):
            root = progression[b % 4]
            for e in range(8):
                at = b * bar + e * beat // 2
                t.note(DRUMS, at, 60, 42, vel(-20))
                if e in (0, 4) or (density > 0.7 and e == 5):
                    t.note(DRUMS, at, 60, 36, vel(10))
                if e in (2, 6):
                    t.note(DRUMS, at, 60, 38, vel(5))
                t.note(1, at, beat // 2 - 20, pitch(root, -1), vel())
                if e % 2 == 0 or density > 0.7:
                    for p in (pitch(root), pitch(root + 4), pitch(root, 1)):
                        t.note(0, at, beat // 2 - 30, p + shift // 2, vel(-5))
        melody(2, 1, beat // 2, 1.0 - density * 0.6)
    elif genre == "Jazz":
        t.program(0, 0)   # piano
        t.program(1, 32)  # acoustic bass
        t.program(2, 65 if mood != "Sad" else 71)  # alto sax or clarinet
        swing = beat * 2 // 3
        for b in range(bars):
            root = progression[b % 4]
            for q in range(4):
                at = b * bar + q * beat
                t.note(DRUMS, at, 100, 51, vel(-15))
                if density > 0.35:
                    t.note(DRUMS, at + swing, 80, 51, vel(-25))
                if q in (1, 3):
                    t.note(DRUMS, at, 60, 44, vel(-20))
                t.note(1, at, beat - 30, pitch(root + [0, 2, 4, 5][q], -1), vel())
            for q in (rng.choice([0, 1]), 2 + rng.choice([0, 1])):
                for p in chord(root, sevenths=True):
                    t.note(0, b * bar + q * beat + swing, beat // 2, p + shift // 2, vel(-15))
        melody(2, 1, swing if density > 0.5 else beat, 1.0 - density * 0.7)
    elif genre == "Hip Hop":
        t.program(0, 4)   # electric piano
        t.program(1, 38)  # synth bass
        t.program(2, 11 if mood != "Energetic" else 81)
        for b in range(bars):
            root = progression[b % 4]
            for s in range(16):
                at = b * bar + s * beat // 4 + (beat // 12 if s % 2 else 0)
                if s % 2 == 0 or density > 0.7:
                    t.note(DRUMS, at, 40, 42, vel(-25))
                if s in (0, 7, 10) or (density > 0.6 and s == 3):
                    t.note(DRUMS, at, 80, 36, vel(15))
                if s in (4, 12):
                    t.note(DRUMS, at, 80, 38 if mood != "Chill" else 37, vel(10))
            t.note(1, b * bar, bar // 2, pitch(root, -1), vel(5))
            t.note(1, b * bar + bar * 5 // 8, bar // 4, pitch(root, -1), vel())
            for p in chord(root, sevenths=True):
                t.note(0, b * bar, bar - 60, p + shift // 2, vel(-20))
        melody(2, 1, beat, 1.0 - density * 0.5)
    elif genre == "Drum & Bass":
        t.program(0, 89)  # warm pad
        t.program(1, 38)  # synth bass
        t.program(2, 80 if mood in ("Energetic", "Happy") else 88)
        for b in range(bars):
            root = progression[b % 4]
            for s in range(16):
                at = b * bar + s * beat // 4
                t.note(DRUMS, at, 30, 42 if s % 2 == 0 else 44, vel(-25))
                if s in (0, 10) or (density > 0.6 and s == 7):
                    t.note(DRUMS, at, 60, 36, vel(15))
                if s in (4, 12) or (density > 0.8 and s == 15):
                    t.note(DRUMS, at, 60, 38, vel(10))
            t.note(1, b * bar, bar * 3 // 4, pitch(root, -2), vel(10))
            for p in chord(root):
                t.note(0, b * bar, bar - 30, p + 12 + shift // 2, vel(-25))
        melody(2, 2, beat // 2, 1.0 - density * 0.5)
    elif genre == "Ambient":
        t.program(0, rng.choice([88, 89, 91, 94]))  # pads
        t.program(1, rng.choice([98, 11, 8]))       # crystal, vibraphone, celesta
        t.program(2, 52)                             # choir
        for b in range(0, bars, 2):
            root = progression[(b // 2) % 4]
            for p in chord(root):
                t.note(0, b * bar, 2 * bar - 60, p + shift // 2, vel(-10))
            t.note(2, b * bar, 2 * bar - 60, pitch(root, 1), vel(-30))
        melody(1, 2, beat, 1.0 - density * 0.45)
    else:  # Orchestral
        t.program(0, 48)  # strings
        t.program(1, 42)  # cello
        t.program(2, rng.choice([60, 73, 56]))  # horn, flute, trumpet
        t.program(3, 47)  # timpani
        for b in range(bars):
            root = progression[b % 4]
            for p in chord(root):
                t.note(0, b * bar, bar - 40, p + shift // 2, vel(-10))
            step = beat if density > 0.6 else 2 * beat
            for s in range(0, bar, step):
                t.note(1, b * bar + s, step - 40, pitch(root, -1), vel(-5))
            t.note(3, b * bar, beat, pitch(root, -2), vel() if density > 0.5 else vel(-30))
        melody(2, 1, beat if density > 0.5 else 2 * beat, 1.0 - density * 0.6)
    return t, bpm


def render(job):
    index, genre, mood, seed, out_dir, seconds, name = job
    rng = random.Random(seed)
    track, bpm = arrange(genre, mood, rng, seconds)
    with tempfile.TemporaryDirectory() as work:
        mid = os.path.join(work, "song.mid")
        wav = os.path.join(work, "song.wav")
        track.write(mid, bpm)
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.7", "-r", "44100", "-F", wav, SOUND_FONT, mid],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        target = os.path.join(out_dir, name)
        partial = target + ".partial.flac"
        subprocess.run(["sox", "-q", wav, "-b", "16", partial, "trim", "0", str(seconds), "gain", "-n", "-1"],
                       check=True)
        os.replace(partial, target)
    return {"file": name, "genre": genre, "mood": mood, "bpm": round(bpm, 1)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--tagged", type=int, default=200)
    ap.add_argument("--untagged", type=int, default=12)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--seconds", type=float, default=12.0)
    ap.add_argument("--jobs", type=int, default=3)
    args = ap.parse_args()
    out_dir = os.path.abspath(args.out)
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(args.seed)

    jobs = []
    total = args.tagged + args.untagged
    for i in range(total):
        genre = GENRES[i % len(GENRES)]
        mood = MOODS[(i // len(GENRES) + i) % len(MOODS)]
        tagged = i < args.tagged
        name = f"{'Song' if tagged else 'New'} {i + 1:03d}.flac"
        jobs.append((i, genre, mood, rng.randrange(1 << 30), out_dir, args.seconds, name))
    with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        made = list(pool.map(render, jobs))
    for i, entry in enumerate(made):
        entry["tagged"] = i < args.tagged

    items = [{"relPath": e["file"], "meta": {"genre": e["genre"], "mood": e["mood"], "title": e["file"][:-5]}}
             for e in made if e["tagged"]]
    request = {"root": out_dir, "request": {"items": items, "target": {"kind": "inPlace"}}, "onEvent": "channel"}
    written = subprocess.run([args.program, "invoke", "meta_run", json.dumps(request)], capture_output=True, text=True)
    if written.returncode != 0:
        sys.exit(f"make_catalogue: the tags could not be written: {written.stdout}{written.stderr}")
    with open(os.path.join(out_dir, "catalogue.json"), "w") as out:
        json.dump(made, out, indent=1)


if __name__ == "__main__":
    main()
