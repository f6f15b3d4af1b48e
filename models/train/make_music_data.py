# Makes the music model's training and held-out material, all of it here: arrangements in each genre from mma's
# grooves (with chord progressions written here) and from style templates of this script's own (MIDI written here),
# rendered with fluidsynth and the General MIDI sound font, some with drums played from Hydrogen's kits or espeak-ng
# voice lines over them, then coloured (EQ, room, level, hiss, lo-fi wear). The mood is set by what the arrangement
# is made of: tempo, major or minor mode and chord colour, register, density, velocity and the level's contour.
#
#   make_music_data.py OUT_DIR SPLIT COUNT [SEED] [WORKERS]       SPLIT is train or held
#
# Training clips are kept as their whole log-mel spectrogram (the front end's frames over the whole clip, so that
# training can cut any 10 s window from it); held-out clips are written as WAV files for the program's own windows.
# The held-out set hears mma styles, template variants, General MIDI programs, Hydrogen kits, voices and a tempo
# band that training never hears.
import json, os, random, re, subprocess, sys, tempfile, traceback
from multiprocessing import Pool

import numpy as np
import scipy.io.wavfile
import scipy.signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import music_frontend as fe  # noqa: E402

SEED = 36
RATE = fe.RATE
SYNTH_RATE = 22050
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
MMA_LIB = "/usr/share/mma/lib/stdlib"
KITS = "/usr/share/hydrogen/data/drumkits"

GENRES = ["rock", "pop", "hip-hop", "electronic", "house", "drum and bass", "jazz", "blues", "funk", "r&b", "latin",
          "reggae", "country", "folk", "classical", "ambient", "cinematic", "lo-fi", "metal"]
MOODS = ["happy", "sad", "calm", "energetic", "dark", "tense", "romantic", "epic", "dreamy"]

# mma style files by genre; the second list of each is never trained on.
MMA = {
    "rock": (["50srock", "60srock", "8beat", "basicrock", "bubblerock", "rock-128", "folkrock", "rockballad", "twist"],
             ["softrock"]),
    "pop": (["popballad", "ballad", "ballad128", "boneym", "showtune"], ["pianoballad"]),
    "jazz": (["bebop", "bigband", "jazzcombo", "jazzguitar", "swing", "easyswing", "fastswing", "modernjazz",
              "nitejazz", "slowjazz", "jazzwaltz", "gypsyjazz", "evansish", "dixie", "68swing", "folkyjazz"],
             ["mellowjazz", "modernjazzwaltz"]),
    "blues": (["blues", "blues128", "blues68", "fastblues", "countryblues", "shuffleboggie", "boggiewoggie",
               "hillcountry"], ["slowblues"]),
    "funk": (["bvfunk"], []),
    "r&b": (["rb", "rb-ballad"], ["dsoul"]),
    "latin": (["bossanova", "salsa", "mambo", "chacha", "rhumba", "bolero", "son", "merengue", "afro-cuban",
               "beguine", "tango", "cubanguitar", "lfusion", "jazzrhumba"], ["samba", "slowbolero"]),
    "reggae": (["ska"], []),
    "country": (["countrywaltz", "slowcountry", "westernswing", "bluegrass"], ["countryswing"]),
    "folk": (["folk", "bluefolk", "guitarballad", "lullaby"], ["folkballad"]),
    "electronic": (["trance"], []),
}

HELD_PROGRAMS = {1, 5, 17, 25, 29, 33, 49, 57, 65, 73, 81, 89, 61, 42}
HELD_KITS = {"ColomboAcousticDrumkit", "HardElectro1"}
HELD_VOICES = {"+m3", "+f4"}
HELD_TEMPI = [(97, 104), (147, 154)]  # beats a minute; training never plays a tempo in these bands


def held_tempo(t):
    return any(lo <= t < hi for lo, hi in HELD_TEMPI)


# --- Moods: what each is made of -------------------------------------------------------------------------------
# tempo: where in the genre's range (0 slowest .. 1 fastest); chords: which progressions; density 0..1 (how many
# parts and notes); velocity; register shift in semitones; contour of the level over the clip; room: reverb share.
MOOD = {
    "happy": dict(tempo=(0.45, 0.9), chords="major", density=(0.5, 0.8), vel=(80, 105), reg=(0, 7),
                  contour=["steady", "steady", "swell"], room=(0.05, 0.25)),
    "sad": dict(tempo=(0.0, 0.35), chords="minor", density=(0.15, 0.45), vel=(40, 68), reg=(-7, 0),
                contour=["steady", "fade"], room=(0.15, 0.4)),
    "calm": dict(tempo=(0.0, 0.35), chords="major", density=(0.05, 0.35), vel=(35, 62), reg=(-2, 5),
                 contour=["steady"], room=(0.15, 0.4)),
    "energetic": dict(tempo=(0.7, 1.0), chords="bright", density=(0.85, 1.0), vel=(100, 127), reg=(0, 5),
                      contour=["steady", "steady", "rise"], room=(0.0, 0.15)),
    "dark": dict(tempo=(0.15, 0.6), chords="dark", density=(0.35, 0.65), vel=(65, 95), reg=(-14, -7),
                 contour=["steady", "fade"], room=(0.1, 0.35)),
    "tense": dict(tempo=(0.35, 0.8), chords="tense", density=(0.55, 0.85), vel=(60, 100), reg=(-3, 5),
                  contour=["rise", "rise", "pulse"], room=(0.05, 0.3)),
    "romantic": dict(tempo=(0.1, 0.45), chords="romantic", density=(0.3, 0.55), vel=(55, 82), reg=(0, 4),
                     contour=["swell", "steady"], room=(0.15, 0.35)),
    "epic": dict(tempo=(0.55, 0.95), chords="epic", density=(0.85, 1.0), vel=(95, 127), reg=(-5, 7),
                 contour=["rise", "rise", "swell"], room=(0.2, 0.45)),
    "dreamy": dict(tempo=(0.05, 0.4), chords="dreamy", density=(0.1, 0.4), vel=(40, 70), reg=(7, 14),
                   contour=["steady", "swell"], room=(0.45, 0.8)),
}

PROGRESSIONS = {  # written in C major or A minor; the key comes from a transposition
    "major": [["C", "G", "Am", "F"], ["C", "F", "G", "C"], ["C", "Am", "F", "G"], ["F", "G", "C", "Am"],
              ["C", "Em", "F", "G"], ["C", "F", "Am", "G"], ["C", "Dm", "G", "C"], ["G", "C", "D", "G"]],
    "bright": [["C", "G", "Am", "F"], ["C", "F", "G", "G"], ["Am", "F", "C", "G"], ["C", "Bb", "F", "C"],
               ["D", "A", "G", "D"], ["Am", "G", "F", "G"]],
    "minor": [["Am", "F", "C", "G"], ["Am", "Dm", "E", "Am"], ["Am", "G", "F", "E"], ["Am", "Em", "F", "G"],
              ["Am", "Dm", "Em", "Am"], ["Dm", "Am", "Bb", "A"]],
    "dark": [["Am", "Bb", "Am", "Gm"], ["Am", "Dm", "Bb", "E"], ["Am", "F", "Dm", "E"], ["Em", "F", "Em", "Dm"],
             ["Am", "Am", "Bb", "Am"], ["Cm", "Ab", "Fm", "G"]],
    "tense": [["Am", "Bb", "E7", "Am"], ["Am", "Bdim", "E7", "Am"], ["Em", "F", "Bdim", "Em"],
              ["Am", "Am", "Bb", "Bdim"], ["Dm", "Ebdim", "Dm", "A7"]],
    "romantic": [["Cmaj7", "Am7", "Dm7", "G7"], ["Fmaj7", "Em7", "Dm7", "Cmaj7"], ["Cmaj7", "A7", "Dm7", "G7"],
                 ["Cmaj7", "Em7", "Fmaj7", "G7"], ["Am7", "Dm7", "G7", "Cmaj7"]],
    "epic": [["Am", "F", "C", "G"], ["Am", "F", "G", "Em"], ["Dm", "Bb", "F", "C"], ["Am", "G", "F", "G"],
             ["Cm", "Ab", "Eb", "Bb"]],
    "dreamy": [["Cmaj7", "Fmaj7"], ["Cmaj7", "D", "Em7", "Cmaj7"], ["Fmaj7", "G6", "Cmaj7", "Am7"],
               ["Cadd9", "Fmaj7", "Am7", "Fmaj7"], ["Ebmaj7", "Fmaj7"]],
}
BLUES = {"major": ["C7", "F7", "C7", "C7", "F7", "F7", "C7", "C7", "G7", "F7", "C7", "G7"],
         "minor": ["Cm7", "Fm7", "Cm7", "Cm7", "Fm7", "Fm7", "Cm7", "Cm7", "Ab7", "G7", "Cm7", "G7"]}
JAZZ = {"major": [["Dm7", "G7", "Cmaj7", "Cmaj7"], ["Cmaj7", "Am7", "Dm7", "G7"], ["Em7", "A7", "Dm7", "G7"]],
        "minor": [["Dm7b5", "G7", "Cm7", "Cm7"], ["Cm7", "Fm7", "Dm7b5", "G7"]]}
MINORISH = {"minor", "dark", "tense", "epic"}

# Genres: tempo range, which moods they are made in, and whether they are usually heard with a voice.
GENRE = {
    "rock": dict(tempo=(88, 160), moods=["happy", "sad", "energetic", "dark", "tense", "epic", "romantic"], voice=0.3),
    "pop": dict(tempo=(80, 128), moods=["happy", "sad", "energetic", "romantic", "dreamy", "calm", "epic"], voice=0.35),
    "hip-hop": dict(tempo=(76, 150), moods=["dark", "sad", "energetic", "tense", "happy", "calm"], voice=0.45),
    "electronic": dict(tempo=(100, 140), moods=["energetic", "dark", "happy", "dreamy", "tense", "epic", "calm"],
                       voice=0.1),
    "house": dict(tempo=(116, 128), moods=["happy", "energetic", "dreamy", "dark", "romantic"], voice=0.2),
    "drum and bass": dict(tempo=(160, 178), moods=["energetic", "dark", "tense", "dreamy", "happy"], voice=0.1),
    "jazz": dict(tempo=(70, 200), moods=["happy", "sad", "calm", "romantic", "energetic", "dreamy", "dark"], voice=0),
    "blues": dict(tempo=(60, 150), moods=["sad", "happy", "energetic", "dark", "romantic"], voice=0.15),
    "funk": dict(tempo=(92, 118), moods=["happy", "energetic", "dark", "tense", "romantic"], voice=0.2),
    "r&b": dict(tempo=(62, 100), moods=["romantic", "sad", "calm", "dreamy", "happy", "dark"], voice=0.4),
    "latin": dict(tempo=(80, 190), moods=["happy", "romantic", "energetic", "sad", "calm"], voice=0.1),
    "reggae": dict(tempo=(68, 100), moods=["happy", "calm", "energetic", "dark", "sad"], voice=0.3),
    "country": dict(tempo=(72, 170), moods=["happy", "sad", "energetic", "calm", "romantic"], voice=0.3),
    "folk": dict(tempo=(66, 130), moods=["happy", "sad", "calm", "romantic", "dreamy", "dark"], voice=0.25),
    "classical": dict(tempo=(56, 150), moods=["happy", "sad", "calm", "romantic", "dark", "tense", "energetic",
                                              "dreamy"], voice=0),
    "ambient": dict(tempo=(56, 90), moods=["calm", "dreamy", "dark", "sad", "tense"], voice=0),
    "cinematic": dict(tempo=(60, 150), moods=["epic", "tense", "dark", "sad", "romantic", "happy", "dreamy"], voice=0),
    "lo-fi": dict(tempo=(66, 92), moods=["calm", "sad", "dreamy", "romantic", "happy"], voice=0.1),
    "metal": dict(tempo=(70, 200), moods=["energetic", "dark", "tense", "epic", "sad"], voice=0.1),
}

# --- Style templates of our own ------------------------------------------------------------------------------
# Drum parts are 16 steps a bar (one or two bars): k kick, s snare, c clap, h closed hat, o open hat, r ride,
# t low tom, m mid tom, x crash on the first step of every fourth bar when the part has "x". Bass and chord styles
# are named; see part_notes. Programs are pools of General MIDI programs for each part. The last variant of each
# genre is held out.
DR = {"k": 36, "s": 38, "c": 39, "h": 42, "o": 46, "r": 51, "t": 45, "m": 48, "x": 49, "p": 37, "b": 56}
KEYS = [0, 2, 4, 6, 7]
PADS = [48, 49, 50, 88, 89, 90, 91, 94, 95]
SYNTH_LEADS = [80, 81, 82, 83, 84, 85, 87]
SYNTH_BASS = [38, 39, 87]
EBASS = [32, 33, 34, 35, 36, 37]
GUITARS_CLEAN = [24, 25, 26, 27, 28]
GUITARS_DRIVE = [29, 30]
STRINGS = [40, 41, 42, 44, 45, 48, 49]
BRASS = [56, 57, 58, 60, 61]
WINDS = [68, 70, 71, 72, 73]


def V(name, drums, bass, chords, progs, lead=None, swing=(0, 0), tempo=None, extra=None, half=False):
    return dict(name=name, drums=drums, bass=bass, chords=chords, progs=progs, lead=lead, swing=swing, tempo=tempo,
                extra=extra, half=half)


TEMPLATES = {
    "hip-hop": [
        V("boom bap", {"k": "x.........x.x...", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "syncop",
          ["stab", "pad"], dict(chords=[0, 4, 11, 48, 61, 5], bass=EBASS + [38]), lead=[73, 11, 66], swing=(0.15, 0.3),
          tempo=(82, 98)),
        V("trap", {"k": "x......x..x.....x.....x...x.....", "s": "........x...............x.......",
                   "h": "x.x.x.x.xxx.x.x.x.x.x.x.x.xxxxx."}, "sub", ["pad", "arp"],
          dict(chords=[88, 89, 10, 0, 8, 91], bass=[38, 39]), lead=[80, 84, 10], tempo=(130, 150)),
        V("g-funk", {"k": "x......x..x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.", "c": "....x.......x..."},
          "syncop", ["stab", "pad"], dict(chords=[4, 80, 16, 89], bass=[38, 39, 33]), lead=[80, 81], swing=(0.1, 0.2),
          tempo=(86, 96)),
    ],
    "electronic": [
        V("synth-pop", {"k": "x...x...x...x...", "s": "....x.......x...", "h": "..x...x...x...x."}, "root8",
          ["arp", "pad"], dict(chords=[81, 80, 90, 88, 4], bass=[38, 39]), lead=SYNTH_LEADS, tempo=(104, 128)),
        V("electro", {"k": "x.....x...x.....", "s": "....x.......x...", "h": "xxxxxxxxxxxxxxxx"}, "syncop",
          ["stab", "arp"], dict(chords=[81, 82, 87, 90], bass=[38, 39, 87]), lead=SYNTH_LEADS, tempo=(110, 132)),
        V("techno", {"k": "x...x...x...x...", "h": "..o...o...o...o.", "c": "....x.......x..."}, "offbeat",
          ["stab", "arp"], dict(chords=[81, 87, 90, 95], bass=[38, 39]), lead=[81, 85], tempo=(124, 140)),
    ],
    "house": [
        V("piano house", {"k": "x...x...x...x...", "c": "....x.......x...", "h": "..o...o...o...o."}, "offbeat",
          ["stab"], dict(chords=[0, 1, 2, 4], bass=[38, 39, 33]), lead=[4, 80], tempo=(118, 128)),
        V("deep house", {"k": "x...x...x...x...", "c": "....x.......x...", "h": "..o...o...o...o.", "b": "x..x..x..x..x.x."},
          "syncop", ["pad", "stab"], dict(chords=[4, 5, 89, 88, 16], bass=[38, 39, 33]), lead=[11, 73], tempo=(116, 124)),
        V("organ house", {"k": "x...x...x...x...", "c": "....x.......x...", "h": "xxoxxxoxxxoxxxox"}, "root8",
          ["stab", "pad"], dict(chords=[16, 17, 18, 81], bass=[38, 39]), lead=[81, 17], tempo=(120, 128)),
    ],
    "drum and bass": [
        V("two-step", {"k": "x.........x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "reese",
          ["pad"], dict(chords=[88, 89, 91, 50, 4], bass=[38, 39, 87]), lead=[80, 73, 98], tempo=(165, 176)),
        V("jungle", {"k": "x.........x..x..", "s": "....x..x.x..x...", "h": "x.xxx.x.x.xxx.x."}, "sub",
          ["pad", "stab"], dict(chords=[88, 48, 90, 0], bass=[38, 39]), lead=[81, 10], tempo=(160, 174)),
        V("roller", {"k": "x.........x.......x.......x.....", "s": "....x.......x.......x.......x..x",
                     "h": "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x."}, "reese", ["arp", "pad"],
          dict(chords=[81, 89, 95], bass=[38, 39, 87]), lead=[81, 82], tempo=(168, 178)),
    ],
    "funk": [
        V("clav funk", {"k": "x.....x...x..x..", "s": "....x.......x...", "h": "xxxxxxxxxxxxxxxx", "o": "......o........."},
          "slap", ["stab"], dict(chords=[7, 16, 26, 61], bass=[36, 37, 33]), lead=[61, 56, 66], tempo=(94, 116)),
        V("guitar funk", {"k": "x..x..x...x.....", "s": "....x.......x..x", "h": "x.x.x.x.x.x.x.x."}, "slap",
          ["skank", "stab"], dict(chords=[27, 28, 7], bass=[33, 36, 37]), lead=[61, 65, 56], swing=(0.05, 0.15),
          tempo=(96, 112)),
        V("brass funk", {"k": "x.....x.x.....x.", "s": "....x.......x...", "h": "x.xxx.xxx.xxx.xx"}, "slap",
          ["stab"], dict(chords=[61, 57, 4], bass=[36, 37]), lead=[56, 66], tempo=(100, 118)),
    ],
    "r&b": [
        V("neo soul", {"k": "x......x..x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "syncop",
          ["pad", "stab"], dict(chords=[4, 5, 16, 0], bass=[33, 34, 38]), lead=[65, 66, 73], swing=(0.15, 0.3),
          tempo=(68, 92)),
        V("slow jam", {"k": "x.......x.x.....", "c": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "sub",
          ["pad", "arp"], dict(chords=[4, 88, 89, 48], bass=[38, 39]), lead=[66, 73, 80], tempo=(62, 80)),
    ],
    "reggae": [
        V("one drop", {"k": "........x.......", "s": "........p.......", "h": "x.x.x.x.x.x.x.x."}, "reggae",
          ["skank"], dict(chords=[27, 16, 0, 18], bass=[33, 34, 32]), lead=[56, 65, 22], swing=(0.05, 0.2),
          tempo=(68, 90)),
        V("steppers", {"k": "x...x...x...x...", "s": "........p.......", "h": "x.x.x.x.x.x.x.x."}, "reggae",
          ["skank"], dict(chords=[27, 16, 28], bass=[33, 34]), lead=[56, 57], tempo=(72, 96)),
        V("rockers", {"k": "x.......x.......", "s": "....p.......p...", "h": "xxx.xxx.xxx.xxx."}, "reggae",
          ["skank"], dict(chords=[16, 17, 27, 2], bass=[32, 33]), lead=[65, 56], tempo=(70, 96)),
    ],
    "classical": [
        V("piano", None, None, ["alberti", "arp"], dict(chords=[0, 1, 6], bass=[]), lead=[0, 1], tempo=(56, 150)),
        V("string quartet", None, "cello", ["block", "arp"], dict(chords=[40, 41], bass=[42]), lead=[40, 41]),
        V("baroque", None, "walking", ["arp"], dict(chords=[6, 19, 46], bass=[6, 42, 19]), lead=[68, 73, 71, 6]),
        V("woodwinds", None, "cello", ["block", "alberti"], dict(chords=[71, 70, 68, 46], bass=[70, 42]),
          lead=[73, 72, 68]),
    ],
    "ambient": [
        V("pads", None, None, ["pad"], dict(chords=PADS + [52, 53], bass=[]), lead=[10, 98, 14, 9, 92]),
        V("drone", None, "drone", ["pad", "arp"], dict(chords=[89, 91, 94, 95, 52], bass=[89, 48]), lead=[98, 10, 88]),
        V("glass", {"k": "x...............", "h": "......x.......x."}, "drone", ["arp", "pad"],
          dict(chords=[8, 11, 46, 88, 92], bass=[89, 38]), lead=[9, 10, 79]),
    ],
    "cinematic": [
        V("ostinato", {"t": "x..x..x.x..x..x.", "x": "x"}, "cello", ["ostinato", "pad"],
          dict(chords=[48, 44, 45, 49], bass=[42, 43, 58]), lead=[60, 56, 52], tempo=(80, 150)),
        V("hybrid", {"k": "x.......x.....x.", "t": "....x.......x.x.", "x": "x"}, "sub", ["ostinato", "pad"],
          dict(chords=[48, 50, 89, 61], bass=[38, 43]), lead=[60, 52, 56]),
        V("score", {"t": "x...............", "m": "........x.......", "x": "x"}, "cello", ["pad", "block"],
          dict(chords=[48, 52, 60, 71], bass=[42, 43, 47]), lead=[60, 40, 73, 52]),
    ],
    "lo-fi": [
        V("chillhop", {"k": "x......x..x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "syncop",
          ["pad", "stab"], dict(chords=[4, 5, 0, 11], bass=[33, 34, 32]), lead=[11, 4, 73], swing=(0.2, 0.35)),
        V("jazzhop", {"k": "x.........x.....", "s": "....x.......x...", "h": "x.xxx.x.x.xxx.x."}, "walking",
          ["stab", "arp"], dict(chords=[4, 0, 26], bass=[32, 33]), lead=[65, 66, 26], swing=(0.25, 0.4)),
        V("tape", {"k": "x.......x.x.....", "c": "....x.......x...", "h": "..x...x...x...x."}, "sub",
          ["pad", "arp"], dict(chords=[4, 88, 11, 89], bass=[38, 33]), lead=[11, 8, 73], swing=(0.15, 0.3)),
    ],
    "metal": [
        V("thrash", {"k": "x.x.x.x.x.x.x.x.", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.", "x": "x"}, "root8",
          ["power"], dict(chords=[30, 29], bass=[33, 34, 29]), lead=[30, 29], tempo=(150, 200)),
        V("doom", {"k": "x.......x.......", "s": "........x.......", "r": "x...x...x...x...", "x": "x"}, "root4",
          ["power", "pad"], dict(chords=[30, 29], bass=[33, 34]), lead=[30, 19], tempo=(62, 90)),
        V("gallop", {"k": "x.xxx.xxx.xxx.xx", "s": "....x.......x...", "h": "x...x...x...x...", "x": "x"}, "gallop",
          ["power"], dict(chords=[30, 29], bass=[33, 34]), lead=[30, 29], tempo=(120, 180)),
    ],
    "rock": [
        V("drive", {"k": "x.......x.x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.", "x": "x"}, "root8",
          ["power", "strum"], dict(chords=[29, 30, 27, 25], bass=[33, 34]), lead=[29, 30]),
        V("half-time", {"k": "x.........x.....", "s": "........x.......", "h": "x.x.x.x.x.x.x.x.", "x": "x"}, "root4",
          ["power", "pad"], dict(chords=[29, 30, 18], bass=[33, 34]), lead=[29]),
    ],
    "pop": [
        V("dance-pop", {"k": "x...x...x...x...", "c": "....x.......x...", "h": "..x...x...x...x."}, "root8",
          ["stab", "pad"], dict(chords=[0, 81, 89, 4], bass=[38, 33]), lead=[80, 81, 0], tempo=(100, 128)),
        V("piano pop", {"k": "x.......x.x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "root4",
          ["block", "arp"], dict(chords=[0, 1, 48, 4], bass=[33, 34]), lead=[0, 40, 73]),
        V("synth pop", {"k": "x...x...x...x...", "s": "....x.......x...", "h": "xxxxxxxxxxxxxxxx"}, "root8",
          ["arp", "pad"], dict(chords=[81, 90, 88], bass=[38, 39]), lead=[80, 81]),
    ],
}


# --- Chords -----------------------------------------------------------------------------------------------------

NOTE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
QUALITY = {"": [0, 4, 7], "m": [0, 3, 7], "7": [0, 4, 7, 10], "m7": [0, 3, 7, 10], "maj7": [0, 4, 7, 11],
           "dim": [0, 3, 6], "m7b5": [0, 3, 6, 10], "6": [0, 4, 7, 9], "add9": [0, 4, 7, 14], "sus4": [0, 5, 7]}


def chord_notes(name):
    m = re.match(r"([A-G])([#b]?)(.*)$", name)
    root = NOTE[m.group(1)] + {"": 0, "#": 1, "b": -1}[m.group(2)]
    return root % 12, QUALITY[m.group(3)]


def progression(rng, genre, mood, bars):
    """One chord per bar in C (before the key's transposition)."""
    kind = MOOD[mood]["chords"]
    if genre == "blues":
        row = BLUES["minor" if kind in MINORISH or mood == "sad" else "major"]
    elif genre in ("jazz", "lo-fi") or (genre in ("r&b", "latin") and rng.random() < 0.5):
        row = rng.choice(JAZZ["minor" if kind in MINORISH or mood == "sad" else "major"])
    else:
        row = rng.choice(PROGRESSIONS[kind])
        if rng.random() < 0.4:  # two bars a chord
            row = [c for c in row for _ in range(2)]
    return [row[i % len(row)] for i in range(bars)]


# --- MIDI -------------------------------------------------------------------------------------------------------

def smf(notes, programs, path, tempo, volumes=None):
    """A format-1 MIDI file: notes are (start beat, length in beats, channel, key, velocity)."""
    tpb = 480
    ev = []
    for ch, prog in programs.items():
        if ch != 9:
            ev.append((0, 0, [0xC0 | ch, prog]))
        ev.append((0, 0, [0xB0 | ch, 7, (volumes or {}).get(ch, 100)]))
    for start, length, ch, key, vel in notes:
        if not 0 <= key <= 127:
            continue
        a = max(0, int(round(start * tpb)))
        b = max(a + 1, int(round((start + length) * tpb)))
        ev.append((a, 2, [0x90 | ch, key, max(1, min(127, int(vel)))]))
        ev.append((b, 1, [0x80 | ch, key, 0]))
    ev.sort(key=lambda e: (e[0], e[1]))
    us = int(60_000_000 / tempo)
    track = bytearray(b"\x00\xff\x51\x03" + us.to_bytes(3, "big"))
    last = 0
    for tick, _, data in ev:
        delta = tick - last
        last = tick
        out = [delta & 0x7F]
        delta >>= 7
        while delta:
            out.insert(0, 0x80 | (delta & 0x7F))
            delta >>= 7
        track += bytes(out) + bytes(data)
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big") +
                tpb.to_bytes(2, "big"))
        f.write(b"MTrk" + len(track).to_bytes(4, "big") + track)


def swap_programs(path, rng, held, velocity=1.0, drums=True):
    """Rewrites the program changes of a MIDI file in place: training never hears a held-out program; a held-out
    clip hears held-out programs of the same family where one exists. Velocities are scaled by `velocity`, and the
    drums are silenced without `drums`."""
    data = bytearray(open(path, "rb").read())
    pos = 14
    while pos + 8 <= len(data):
        size = int.from_bytes(data[pos + 4:pos + 8], "big")
        end = pos + 8 + size
        i, status = pos + 8, 0
        while i < end:
            while data[i] & 0x80:  # delta time
                i += 1
            i += 1
            if data[i] & 0x80:
                status = data[i]
                i += 1
            if status == 0xFF:
                i += 1
                n = 0
                while True:
                    n = (n << 7) | (data[i] & 0x7F)
                    i += 1
                    if not data[i - 1] & 0x80:
                        break
                i += n
                status = 0
                continue
            if status in (0xF0, 0xF7):
                n = 0
                while True:
                    n = (n << 7) | (data[i] & 0x7F)
                    i += 1
                    if not data[i - 1] & 0x80:
                        break
                i += n
                status = 0
                continue
            kind = status & 0xF0
            if kind == 0xC0:
                if (status & 0x0F) != 9:
                    data[i] = pick_program(rng, data[i], held)
                i += 1
            elif kind == 0xD0:
                i += 1
            else:
                if kind == 0x90 and data[i + 1]:
                    if (status & 0x0F) == 9 and not drums:
                        data[i + 1] = 1
                    else:
                        data[i + 1] = max(1, min(127, int(round(data[i + 1] * velocity))))
                i += 2
        pos = end
    open(path, "wb").write(bytes(data))


def pick_program(rng, p, held):
    if held:
        family = [q for q in HELD_PROGRAMS if q // 8 == p // 8]
        return rng.choice(family) if family and rng.random() < 0.6 else p
    if p not in HELD_PROGRAMS:
        return p
    return rng.choice([q for q in range(p // 8 * 8, p // 8 * 8 + 8) if q not in HELD_PROGRAMS])


def train_program(rng, pool, held):
    """A program from a part's pool, moved to a held-out one of its family for a held-out clip now and then."""
    return pick_program(rng, rng.choice(pool), held)


# --- Parts of our own templates ---------------------------------------------------------------------------------

def part_notes(rng, v, chords, bars, bpb, mood, p):
    """Notes (start beat, beats, channel, key, velocity) of bass, chords, lead and drums."""
    notes = []
    vel_lo, vel_hi = MOOD[mood]["vel"]
    dens = p["density"]
    reg = p["register"]

    def vel(accent=0.0):
        return rng.uniform(vel_lo, vel_hi) * (1 + accent)
    swing = p["swing"]

    def at(bar, step):  # 16th-note steps, swung
        t = bar * bpb + step / 4.0
        if step % 2 == 1:
            t += swing * 0.25
        return t + rng.gauss(0, 0.006)

    chord_style = p["chord_style"]
    for bar in range(bars):
        root, ivs = chord_notes(chords[bar])
        base = 48 + root + reg // 2
        tones = [base + i for i in ivs]
        # chords, channel 1
        if chord_style == "pad":
            for k in tones:
                notes.append((bar * bpb, bpb * 0.98, 1, k, vel(-0.15)))
        elif chord_style == "stab":
            pat = rng.choice(["x.....x...x.....", "..x...x...x...x.", "x..x..x...x..x..", "...x.......x...."]) \
                if bar % 4 == 0 or "stabpat" not in p else p["stabpat"]
            p["stabpat"] = pat
            for s, c in enumerate(pat):
                if c == "x":
                    for k in tones:
                        notes.append((at(bar, s), 0.2, 1, k + 12, vel()))
        elif chord_style == "skank":
            for s in (2, 6, 10, 14):
                for k in tones:
                    notes.append((at(bar, s), 0.18, 1, k + 12, vel()))
        elif chord_style == "arp":
            step = 2 if dens < 0.6 else 1
            seq = tones + [tones[1] + 12, tones[0] + 12] if rng.random() < 0.5 else tones + [t + 12 for t in tones]
            for j, s in enumerate(range(0, 16, step)):
                notes.append((at(bar, s), 0.25 * step * 0.9, 1, seq[j % len(seq)] + 12, vel(-0.1)))
        elif chord_style == "alberti":
            seq = [tones[0], tones[2], tones[1], tones[2]]
            for j, s in enumerate(range(0, 16, 2)):
                notes.append((at(bar, s), 0.45, 1, seq[j % 4], vel(-0.2)))
        elif chord_style == "block":
            for beat in range(bpb):
                for k in tones:
                    notes.append((bar * bpb + beat, 0.9, 1, k + 12, vel(-0.1 if beat else 0.05)))
        elif chord_style == "strum":
            for s in (0, 3, 6, 8, 10, 14):
                for j, k in enumerate(tones):
                    notes.append((at(bar, s) + j * 0.02, 0.7, 1, k + 12, vel()))
        elif chord_style == "power":
            r = 40 + (root - 4) % 12 + (reg // 12) * 0
            step = 1 if dens > 0.7 else 2
            for s in range(0, 16, step):
                for k in (r, r + 7, r + 12):
                    notes.append((at(bar, s), 0.22 * step, 1, k, vel(0.05 if s % 4 == 0 else -0.1)))
        elif chord_style == "ostinato":
            for s in range(16):
                k = tones[0] + 12 if s % 4 != 2 else tones[2] + 12
                notes.append((at(bar, s), 0.22, 1, k, vel(0.1 if s % 4 == 0 else -0.1)))
            for k in tones:  # sustained strings under it
                notes.append((bar * bpb, bpb, 3, k, vel(-0.3)))
        # bass, channel 2
        b = 36 + root if root < 8 else 24 + root
        style = v["bass"]
        if style is None and p["bass_prog"] is None:
            pass
        elif style == "root8":
            for s in range(0, 16, 2):
                notes.append((at(bar, s), 0.4, 2, b, vel()))
        elif style == "root4":
            for beat in range(bpb):
                notes.append((bar * bpb + beat, 0.9, 2, b, vel()))
        elif style == "offbeat":
            for s in (2, 6, 10, 14):
                notes.append((at(bar, s), 0.4, 2, b, vel()))
        elif style == "syncop":
            for s, c in enumerate(p["basspat"]):
                if c != ".":
                    notes.append((at(bar, s), 0.45, 2, b + (7 if c == "5" else 12 if c == "o" else 0), vel()))
        elif style in ("sub", "reese", "drone"):
            notes.append((bar * bpb, bpb * 0.95, 2, b - (12 if style != "drone" else 0), vel(0.1)))
        elif style == "slap":
            for s, c in enumerate("x..o..x.x.o..x.o"):
                if c != ".":
                    notes.append((at(bar, s), 0.2, 2, b + (12 if c == "o" else 0), vel(0.1 if c == "o" else 0)))
        elif style == "reggae":
            for s, c in enumerate("x..5..x.....o.5."):
                if c != ".":
                    notes.append((at(bar, s), 0.45, 2, b + (7 if c == "5" else 12 if c == "o" else 0), vel()))
        elif style == "walking":
            scale = [0, 2, 4, 5, 7, 9, 10]
            for beat in range(bpb):
                notes.append((bar * bpb + beat, 0.9, 2, b + rng.choice(scale) if beat else b, vel()))
        elif style == "cello":
            notes.append((bar * bpb, bpb * 0.5, 2, b + 12, vel()))
            notes.append((bar * bpb + bpb / 2, bpb * 0.5, 2, b + 19, vel(-0.1)))
        elif style == "gallop":
            for s in range(16):
                if s % 4 != 1:
                    notes.append((at(bar, s), 0.2, 2, b, vel()))
        # lead, channel 0: chord tones and steps of the scale, more notes for a denser mood
        if p["lead_prog"] is not None:
            scale = [0, 2, 3, 5, 7, 8, 10] if p["minor"] else [0, 2, 4, 5, 7, 9, 11]
            lead_base = 72 + reg
            s = 0
            while s < 16:
                length = rng.choice([1, 2, 2, 4, 4, 8] if dens > 0.6 else [4, 4, 8, 8, 16])
                if rng.random() < 0.8:
                    if rng.random() < 0.6:
                        k = rng.choice(tones) + 24 + (reg // 12) * 0
                        k = lead_base - 12 + (k - lead_base + 12) % 24
                    else:
                        k = lead_base + rng.choice(scale) - rng.choice([0, 12])
                    notes.append((at(bar, s), length * 0.25 * 0.92, 0, k, vel()))
                s += length
        # drums, channel 9
        if v["drums"]:
            for inst, pat in v["drums"].items():
                if inst == "x":
                    if bar % 4 == 0:
                        notes.append((bar * bpb, 1, 9, DR["x"], vel(0.1)))
                    continue
                steps = len(pat)
                offset = (bar % (steps // 16)) * 16
                for s in range(16):
                    c = pat[offset + s]
                    if c == ".":
                        continue
                    if inst == "h" and dens < 0.3 and s % 4 != 0:
                        continue  # a calm hat plays quarters only
                    key = DR[c] if c in DR and c not in ("x",) and inst in ("h", "s") and c != inst else DR[inst]
                    accent = 0.1 if s % 4 == 0 else -0.15
                    notes.append((at(bar, s), 0.1, 9, key, vel(accent)))
                    if inst == "h" and dens > 0.9 and s % 2 == 0 and pat[offset + (s + 1) % 16] == "." \
                            and rng.random() < 0.3:
                        notes.append((at(bar, s + 1), 0.1, 9, DR["h"], vel(-0.3)))
    return notes


def template_midi(rng, genre, v, mood, p, seconds, path):
    bpb = 4
    bars = int(seconds * p["tempo"] / 60 / bpb) + 2
    chords = progression(rng, genre, mood, bars)
    notes = part_notes(rng, v, chords, bars, bpb, mood, p)
    programs = {1: p["chord_prog"], 3: rng.choice(STRINGS), 9: 0}
    if p["bass_prog"] is not None:
        programs[2] = p["bass_prog"]
    if p["lead_prog"] is not None:
        programs[0] = p["lead_prog"]
    kit = rng.choice([0, 8, 16, 24, 25, 40] if genre not in ("jazz", "lo-fi") else [0, 32, 40])
    if genre in ("electronic", "house", "hip-hop") and rng.random() < 0.6:
        kit = rng.choice([24, 25])
    if genre == "cinematic":
        kit = 48
    transpose = p["key"]
    notes = [(s, l, c, k + (transpose if c != 9 else 0), vv) for s, l, c, k, vv in notes]
    # the lead sits a little under the accompaniment's level, the strings under the rest
    volumes = {0: int(80 + 20 * p["density"]), 1: 100, 2: 105, 3: 70, 9: 100}
    smf(notes, programs, path, p["tempo"], volumes)
    return kit, chords


# --- mma --------------------------------------------------------------------------------------------------------

_GROOVES = {}


def grooves(style):
    if style not in _GROOVES:
        text = open(os.path.join(MMA_LIB, style + ".mma"), errors="replace").read()
        names = re.findall(r"^\s*DefGroove\s+(\S+)", text, re.M)
        names = [n for n in names if not re.search(r"intro|end|fill|break", n, re.I)]
        t = re.search(r"^\s*Time\s+(\d+)", text, re.M)
        _GROOVES[style] = (names, int(t.group(1)) if t else 4)
    return _GROOVES[style]


def mma_midi(rng, genre, style, mood, p, seconds, path):
    names, bpb = grooves(style)
    if not names:
        raise RuntimeError("no grooves in " + style)
    # plain grooves for sparse moods, the fuller ones ("Sus", "Plus") for dense ones
    plain = [n for n in names if not re.search(r"sus|plus|full|1$|2$", n, re.I)] or names
    full = [n for n in names if n not in plain] or names
    groove = rng.choice(full if p["density"] > 0.6 else plain)
    bars = int(seconds * p["tempo"] / 60 / bpb) + 2
    chords = progression(rng, genre, mood, bars)
    dyn = {"steady": None, "rise": ("p", "ff"), "fade": ("f", "p"), "swell": ("mp", "ff"), "pulse": ("mf", "f")}
    vel = (MOOD[mood]["vel"][0] + MOOD[mood]["vel"][1]) / 2
    start = "pp" if vel < 50 else "p" if vel < 62 else "mp" if vel < 75 else "mf" if vel < 90 else "f" if vel < 110 \
        else "ff"
    # the mood's register: dark clips an octave down, dreamy ones up, now and then
    # (mma transposes by at most an octave either way)
    shift = p["key"]
    if mood == "dark" and rng.random() < 0.5:
        shift = p["key"] % 12 - 12
    elif mood == "dreamy" and rng.random() < 0.4:
        shift = 12 - (-p["key"]) % 12
    lines = ["Tempo %d" % p["tempo"], "Groove " + groove, "Transpose %d" % shift, "Volume " + start]
    c = dyn[p["contour"]]
    for i, ch in enumerate(chords):
        if c and i == 1:
            lines.append("Cresc %s %s %d" % (c[0], c[1], max(2, bars // 2)))
        if c and p["contour"] == "swell" and i == bars // 2:
            lines.append("Decresc %s %d" % (start, max(2, bars - i)))
        lines.append(ch)
    with tempfile.NamedTemporaryFile("w", suffix=".mma", delete=False) as f:
        f.write("\n".join(lines) + "\n")
        src = f.name
    try:
        subprocess.run(["mma", "-f", path, src], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    finally:
        os.unlink(src)
    return chords, bpb


# --- Audio ------------------------------------------------------------------------------------------------------

def render_midi(path, kit=None, room=False):
    wav = path + ".wav"
    if kit is not None:  # the drum kit: a bank select on channel 10 is what fluidsynth reads as a kit
        data = bytearray(open(path, "rb").read())
        # insert a program change for channel 10 right after the tempo event of the first track
        i = data.index(b"MTrk") + 8
        ins = bytes([0x00, 0xC9, kit])
        data[i:i] = ins
        n = int.from_bytes(data[i - 4:i], "big") + len(ins)
        data[i - 4:i] = n.to_bytes(4, "big")
        open(path, "wb").write(bytes(data))
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "1" if room else "0", "-C", "1" if room else "0", "-g", "0.6",
                    "-r", str(SYNTH_RATE), "-T", "wav", "-F", wav, SOUNDFONT, path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    x = read_audio(wav)
    os.unlink(wav)
    return x


def read_audio(path):
    raw = subprocess.run(["sox", path, "-t", "f32", "-r", str(RATE), "-c", "1", "-"], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    return np.frombuffer(raw, dtype=np.float32).copy()


_KITS = {}


def hydrogen_kit(name):
    """{piece: [samples...]} of a Hydrogen kit, pieces found by their names."""
    if name in _KITS:
        return _KITS[name]
    folder = os.path.join(KITS, name)
    xml = open(os.path.join(folder, "drumkit.xml"), errors="replace").read()
    kit = {}
    for inst in re.findall(r"<instrument>(.*?)</instrument>", xml, re.S):
        n = re.search(r"<name>(.*?)</name>", inst)
        files = re.findall(r"<filename>(.*?)</filename>", inst)
        if not n or not files:
            continue
        low = n.group(1).lower()
        piece = ("k" if re.search(r"kick|bd|bass ?drum", low) else "s" if re.search(r"snare|sd", low) else
                 "c" if "clap" in low else "o" if re.search(r"open|ohh", low) else
                 "h" if re.search(r"hat|hh", low) else "r" if "ride" in low else "x" if "crash" in low else
                 "t" if "tom" in low else None)
        if piece is None:
            continue
        path = os.path.join(folder, files[len(files) // 2])
        if os.path.exists(path):
            try:
                kit.setdefault(piece, []).append(read_audio(path)[:RATE * 2])
            except subprocess.CalledProcessError:
                pass
    for a, b in (("o", "h"), ("c", "s"), ("r", "h"), ("x", "r"), ("m", "t"), ("p", "s"), ("b", "h")):
        if a not in kit and b in kit:
            kit[a] = kit[b]
    _KITS[name] = kit
    return kit


def hydrogen_drums(rng, kit, drum_notes, tempo, length):
    out = np.zeros(length + RATE * 2, np.float32)
    inv = {v: k for k, v in DR.items()}
    for start, _, _, key, vel in drum_notes:
        piece = inv.get(key)
        if piece not in kit:
            continue
        s = kit[piece][0] if len(kit[piece]) == 1 else kit[piece][rng.randrange(len(kit[piece]))]
        i = int(start * 60 / tempo * RATE)
        if 0 <= i < length:
            out[i:i + len(s)] += s[:len(out) - i] * (vel / 127) ** 1.5
    return out[:length]


def voice_line(rng, held, seconds, genre):
    voices = ["+m1", "+m2", "+m4", "+m5", "+f1", "+f2", "+f3", "+f5", "+croak", "+klatt2"]
    voice = rng.choice(sorted(HELD_VOICES)) if held else rng.choice(voices)
    lang = rng.choice(["en", "en-us", "es", "fr", "de", "it", "pt"])
    words = ["love", "night", "baby", "fire", "dance", "heart", "rain", "home", "gold", "city", "light", "run",
             "yeah", "oh", "stay", "dream", "free", "sky", "road", "time", "money", "soul", "down", "high"]
    text = " ".join(rng.choice(words) for _ in range(int(seconds * 1.6)))
    rate = 190 if genre == "hip-hop" else rng.randint(110, 160)
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "v.wav")
        subprocess.run(["espeak-ng", "-v", lang + voice, "-s", str(rate), "-p", str(rng.randint(20, 80)), "-w", wav,
                        text], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return read_audio(wav)


def shelf(x, rng):
    lo_gain, hi_gain = rng.uniform(-6, 6), rng.uniform(-8, 5)
    b, a = scipy.signal.butter(1, rng.uniform(150, 400) / (RATE / 2))
    low = scipy.signal.lfilter(b, a, x)
    b, a = scipy.signal.butter(1, rng.uniform(2500, 6000) / (RATE / 2), "high")
    high = scipy.signal.lfilter(b, a, x)
    return x + (10 ** (lo_gain / 20) - 1) * low + (10 ** (hi_gain / 20) - 1) * high


def room(x, rng, share, length_s):
    n = int(length_s * RATE)
    t = np.arange(n) / RATE
    ir = np.random.default_rng(rng.randrange(1 << 30)).standard_normal(n) * np.exp(-6.9 * t / length_s)
    ir /= np.sqrt(np.sum(ir ** 2)) + 1e-9
    wet = scipy.signal.fftconvolve(x, ir)[:len(x)]
    return (1 - share) * x + share * wet


def contour(kind, n, rng):
    t = np.linspace(0, 1, n)
    if kind == "rise":
        db = -rng.uniform(8, 18) * (1 - t)
    elif kind == "fade":
        db = -rng.uniform(6, 14) * t
    elif kind == "swell":
        db = -rng.uniform(6, 14) * (1 - np.sin(np.pi * t))
    elif kind == "pulse":
        db = -rng.uniform(3, 8) * (0.5 + 0.5 * np.cos(2 * np.pi * t * rng.uniform(2, 5)))
    else:
        db = np.zeros(n)
    return (10 ** (db / 20)).astype(np.float32)


def lofi(x, rng, strong):
    b, a = scipy.signal.butter(2, rng.uniform(2800, 5000) if strong else rng.uniform(5000, 7500), fs=RATE)
    y = scipy.signal.lfilter(b, a, x)
    b, a = scipy.signal.butter(1, rng.uniform(60, 150), "high", fs=RATE)
    y = scipy.signal.lfilter(b, a, y)
    if strong:
        wow = 1 + 0.002 * np.sin(2 * np.pi * rng.uniform(0.3, 1.2) * np.arange(len(y)) / RATE)
        idx = np.clip(np.cumsum(wow) - 1, 0, len(y) - 1)
        y = np.interp(idx, np.arange(len(y)), y)
        npr = np.random.default_rng(rng.randrange(1 << 30))
        crackle = (npr.random(len(y)) < 0.0008) * npr.standard_normal(len(y)) * rng.uniform(0.05, 0.2)
        y = y + crackle + npr.standard_normal(len(y)) * rng.uniform(0.002, 0.01)
    return y


# --- One clip ---------------------------------------------------------------------------------------------------

def params(rng, genre, mood, held, source_tempo):
    m = MOOD[mood]
    lo, hi = source_tempo or GENRE[genre]["tempo"]
    for _ in range(100):
        f = rng.uniform(*m["tempo"])
        tempo = int(round(lo + f * (hi - lo)))
        if held and rng.random() < 0.6:  # held-out clips mostly in the held-out bands where the genre reaches them
            bands = [(a, b) for a, b in HELD_TEMPI if a < hi and b > lo]
            if bands:
                a, b = rng.choice(bands)
                tempo = rng.randrange(max(a, lo), min(b, hi + 1))
        if held or not held_tempo(tempo):
            break
    return dict(tempo=tempo, density=rng.uniform(*m["density"]), register=rng.randint(*m["reg"]),
                contour=rng.choice(m["contour"]), key=rng.randint(-5, 6), minor=m["chords"] in MINORISH or mood == "sad",
                swing=0.0, room=rng.uniform(*m["room"]),
                drumless=mood in ("calm", "dreamy", "sad", "romantic") and rng.random() < 0.3)


def make_clip(job):
    index, split, seed = job
    held = split == "held"
    rng = random.Random(seed * 1_000_003 + index * 7919 + (1 if held else 0))
    genre = GENRES[index % len(GENRES)]
    mood = rng.choice(GENRE[genre]["moods"])
    seconds = rng.uniform(30, 60)
    trained_styles, held_styles = MMA.get(genre, ([], []))
    styles = held_styles if held else trained_styles
    variants = TEMPLATES.get(genre, [])
    variants = variants[-1:] if held and len(variants) > 1 else variants[:-1] if len(variants) > 1 else variants
    use_mma = styles and (not variants or rng.random() < (0.6 if genre not in ("funk", "reggae", "electronic") else 0.25))
    with tempfile.TemporaryDirectory() as tmp:
        mid = os.path.join(tmp, "a.mid")
        if use_mma:
            style = rng.choice(styles)
            p = params(rng, genre, mood, held, None)
            chords, bpb = mma_midi(rng, genre, style, mood, p, seconds + 2, mid)
            # the mood's loudness of playing, and no drums at all in some quiet clips
            vel = sum(MOOD[mood]["vel"]) / 2 / 85.0
            swap_programs(mid, rng, held, velocity=vel, drums=not p["drumless"])
            source = "mma:" + style
            x = render_midi(mid, room=rng.random() < 0.5)
            drum_notes = None
        else:
            v = rng.choice(variants)
            p = params(rng, genre, mood, held, v["tempo"])
            p["swing"] = rng.uniform(*v["swing"])
            p["chord_style"] = rng.choice(v["chords"])
            if mood == "tense" and rng.random() < 0.5:
                p["chord_style"] = "ostinato"
            if p["drumless"]:
                v = dict(v, drums=None)
            pool = v["progs"]
            p["chord_prog"] = train_program(rng, pool["chords"], held)
            p["bass_prog"] = train_program(rng, pool["bass"], held) if pool["bass"] else None
            p["lead_prog"] = train_program(rng, v["lead"], held) if v["lead"] and rng.random() < 0.3 + 0.6 * p[
                "density"] else None
            p["basspat"] = rng.choice(["x.....x...x.....", "x..x..x...x..5..", "x.......x.o.....", "x.x...x.....5.o."])
            if genre == "ambient" or genre == "classical":
                p["swing"] = 0
            source = "template:%s:%s" % (genre, v["name"])
            kit, chords = template_midi(rng, genre, v, mood, p, seconds + 2, mid)
            use_h = v["drums"] and rng.random() < 0.3
            if use_h:
                # the drums come from a Hydrogen kit: render the rest without them
                notes = part_notes(random.Random(index), v, chords, len(chords), 4, mood, p)
                drum_notes = [n for n in notes if n[2] == 9]
                others = [n for n in notes if n[2] != 9]
                programs = {1: p["chord_prog"], 3: STRINGS[0]}
                if p["bass_prog"] is not None:
                    programs[2] = p["bass_prog"]
                if p["lead_prog"] is not None:
                    programs[0] = p["lead_prog"]
                others = [(s, l, c, k + p["key"], vv) for s, l, c, k, vv in others]
                smf(others, programs, mid, p["tempo"])
                x = render_midi(mid, room=rng.random() < 0.5)
                kits = sorted(os.listdir(KITS))
                kits = [k for k in kits if (k in HELD_KITS) == held] or kits
                hk = hydrogen_kit(rng.choice(kits))
                if hk:
                    d = hydrogen_drums(rng, hk, drum_notes, p["tempo"], len(x))
                    rms = lambda a: np.sqrt(np.mean(a ** 2)) + 1e-9  # noqa: E731
                    x = x + d * (rms(x) / rms(d)) * rng.uniform(0.5, 1.2)
                source += ":hydrogen"
            else:
                x = render_midi(mid, kit=kit, room=rng.random() < 0.5)
    n = int(seconds * RATE)
    if len(x) < n:
        x = np.concatenate([x, np.zeros(n - len(x), np.float32)])
    x = x[:n].astype(np.float64)
    if GENRE[genre]["voice"] and rng.random() < GENRE[genre]["voice"]:
        try:
            vline = voice_line(rng, held, seconds, genre)
            start = rng.randrange(0, RATE * 4)
            vv = np.zeros(n)
            part = vline[:max(0, n - start)]
            vv[start:start + len(part)] = part
            rms = lambda a: np.sqrt(np.mean(a ** 2)) + 1e-9  # noqa: E731
            x = x + vv * (rms(x) / rms(vv)) * 10 ** (rng.uniform(-14, -4) / 20)
            source += ":voice"
        except subprocess.CalledProcessError:
            pass
    # colour: the mood's level contour, EQ, room, wear and hiss, then a mastering level
    x = x * contour(p["contour"], n, rng)
    x = shelf(x, rng)
    if p["room"] > 0.02:
        x = room(x, rng, p["room"], rng.uniform(0.4, 2.5 if mood == "dreamy" or genre == "ambient" else 1.4))
    if mood == "dark" and rng.random() < 0.6:  # dull and heavy
        b, a = scipy.signal.butter(2, rng.uniform(1500, 3500), fs=RATE)
        x = scipy.signal.lfilter(b, a, x)
    elif mood in ("energetic", "happy") and rng.random() < 0.5:  # bright
        b, a = scipy.signal.butter(1, 3000, "high", fs=RATE)
        x = x + rng.uniform(0.3, 1.0) * scipy.signal.lfilter(b, a, x)
    if genre == "lo-fi":
        x = lofi(x, rng, True)
    elif rng.random() < 0.08:
        x = lofi(x, rng, False)
    if rng.random() < 0.2:
        x = x + np.random.default_rng(index).standard_normal(n) * 10 ** (rng.uniform(-75, -50) / 20)
    peak = np.max(np.abs(x)) + 1e-9
    loud = mood in ("energetic", "epic") or genre in ("metal", "drum and bass", "house", "electronic")
    x = x / peak * 10 ** (rng.uniform(-3, -0.3) / 20 if loud else rng.uniform(-12, -1) / 20)
    if loud and rng.random() < 0.5:
        drive = rng.uniform(1.2, 2.5)
        x = np.tanh(x * drive) / np.tanh(drive) * np.max(np.abs(x))
    x = x.astype(np.float32)
    meta = dict(index=index, genre=genre, mood=mood, source=source, tempo=p["tempo"], seconds=round(seconds, 2),
                density=round(p["density"], 2), contour=p["contour"], key=p["key"])
    return x, meta


def whole_mel(x):
    """The front end's frames over a whole clip: a 10 s window starting at sample 256 × k is frames k .. k + 623."""
    frames = (len(x) - fe.FFT) // fe.HOP + 1
    idx = np.arange(frames)[:, None] * fe.HOP + np.arange(fe.FFT)[None, :]
    out = np.empty((fe.BANDS, frames), np.float32)
    for a in range(0, frames, 1000):
        b = min(frames, a + 1000)
        spec = np.fft.rfft(x[idx[a:b]].astype(np.float64) * fe._HANN, axis=1)
        power = spec.real ** 2 + spec.imag ** 2
        out[:, a:b] = np.log(power @ fe._WEIGHTS.astype(np.float64).T + 1e-6).T
    return out


def work(job):
    index, split, seed, out = job
    try:
        x, meta = make_clip((index, split, seed))
    except Exception:
        traceback.print_exc()
        return None
    if split == "held":
        name = "Track %04d.wav" % index
        q = np.clip(np.round(x * 32767), -32768, 32767).astype(np.int16)
        scipy.io.wavfile.write(os.path.join(out, "held", name + ".part"), RATE, q)
        os.replace(os.path.join(out, "held", name + ".part"), os.path.join(out, "held", name))
        meta["file"] = name
        return meta, None
    q = np.clip(np.round(x * 32767), -32768, 32767).astype(np.float32) / 32768.0
    return meta, whole_mel(q).astype(np.float16)


def main():
    out, split, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else SEED
    workers = int(sys.argv[5]) if len(sys.argv) > 5 else 4
    os.makedirs(os.path.join(out, split), exist_ok=True)
    jobs = [(i, split, seed, out) for i in range(count)]
    metas, mels = [], []
    with Pool(workers) as pool:
        for k, r in enumerate(pool.imap(work, jobs, chunksize=2)):
            if r is None:
                continue
            metas.append(r[0])
            if r[1] is not None:
                mels.append(r[1])
            if k % 50 == 0:
                print("%s %d/%d" % (split, k, count), flush=True)
    if split == "train":
        lengths = [m.shape[1] for m in mels]
        for m, n in zip(metas, lengths):
            m["frames"] = n
        np.concatenate(mels, axis=1).tofile(os.path.join(out, "train.mel.part"))
        os.replace(os.path.join(out, "train.mel.part"), os.path.join(out, "train.mel"))
    path = os.path.join(out, split + ".json")
    with open(path + ".part", "w") as f:
        json.dump(dict(genres=GENRES, moods=MOODS, seed=seed, clips=metas), f, indent=0)
    os.replace(path + ".part", path)


if __name__ == "__main__":
    main()
