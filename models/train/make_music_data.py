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
import json, os, random, re, subprocess, sys, tempfile, traceback, zlib
from multiprocessing import Pool

import numpy as np
import scipy.io.wavfile
import scipy.signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import midi_file  # noqa: E402
import music_frontend as fe  # noqa: E402

SEED = 36
RATE = fe.RATE
SYNTH_RATE = 22050
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
MMA_ROOT = "/usr/share/mma/lib"
MMA_LIB = MMA_ROOT + "/stdlib"
KITS = "/usr/share/hydrogen/data/drumkits"

GENRES = ["rock", "pop", "hip-hop", "electronic", "house", "drum and bass", "jazz", "blues", "funk", "r&b", "latin",
          "reggae", "country", "folk", "classical", "ambient", "cinematic", "lo-fi", "metal"]
MOODS = ["happy", "sad", "calm", "energetic", "dark", "tense", "romantic", "epic", "dreamy"]

# mma style files by genre; the second list of each is never trained on.
MMA = {
    "rock": (["50srock", "60srock", "8beat", "basicrock", "bubblerock", "rock-128", "folkrock", "rockballad", "twist",
              "strut", "rockwaltz"],
             ["softrock"]),
    "pop": (["popballad", "ballad", "ballad128", "boneym", "showtune", "stringballad", "popspiritual", "ballad68"],
            ["pianoballad"]),
    "jazz": (["bebop", "bigband", "jazzcombo", "jazzguitar", "swing", "easyswing", "fastswing", "modernjazz",
              "nitejazz", "slowjazz", "jazzwaltz", "gypsyjazz", "evansish", "dixie", "68swing", "folkyjazz",
              "fastjazzwaltz", "softshoe"],
             ["mellowjazz", "modernjazzwaltz"]),
    "blues": (["blues", "blues128", "blues68", "fastblues", "countryblues", "shuffleboggie", "boggiewoggie",
               "hillcountry"], ["slowblues"]),
    "funk": (["bvfunk"], []),
    "r&b": (["rb", "rb-ballad"], ["dsoul"]),
    "latin": (["bossanova", "salsa", "mambo", "chacha", "rhumba", "bolero", "son", "merengue", "afro-cuban",
               "beguine", "tango", "cubanguitar", "lfusion", "jazzrhumba", "latinwaltz",
               "lighttango"], ["samba", "slowbolero"]),
    "reggae": (["ska"], []),
    "country": (["countrywaltz", "slowcountry", "westernswing", "bluegrass", "zydeco"], ["countryswing"]),
    "folk": (["folk", "bluefolk", "guitarballad", "lullaby", "arpeggio44"], ["folkballad"]),
    "electronic": (["trance"], []),
}

# More of mma's libraries (named "library/style"), heard by training only when MUSIC_MORE_STYLES is 1, so that a
# rendering made without it stays what it was. None of them shares a name with a held-out style. The zoom library's
# styles are drums alone: their clips always keep the drums.
MORE_MMA = {
    "rock": ["casio/rock1", "casio/rock2", "casio/60srock", "casio/slowrock", "casio/shufflerock", "casio/poprock1",
             "casio/poprock2", "casio/digitalrock", "casio/8beat1", "casio/8beat2", "casio/16beat1", "pflib/rock1",
             "pflib/slowrock", "pflib/8beat1", "pflib/16beat1", "kara/K50s_rock", "yamaha/w-rock", "zoom/rock",
             "zoom/hrk"],
    "pop": ["casio/pop", "casio/80spop", "casio/60spop", "casio/8beatpop1", "casio/8beatpop2", "casio/8beatpop3",
            "casio/popballad", "casio/oldieballad", "casio/8beatballad1", "casio/8beatballad2", "casio/8beatballad3",
            "casio/16beatballad1", "casio/16beatballad2", "casio/16beatballad3", "casio/electricpop",
            "casio/worldpop", "casio/soulpop", "casio/popshuffle1", "casio/dancepop1", "casio/68ballad",
            "casio/slow16beat", "zoom/pop", "zoom/bald"],
    "jazz": ["casio/jazzcombo", "casio/modernjazz", "casio/swing", "casio/slowswing", "casio/fastbigband",
             "casio/middlebigband", "casio/slowbigband", "casio/jazzwaltz", "yamaha/jazzGrtrio", "yamaha/jazzbasie",
             "yamaha/jazzbouncy", "yamaha/jazzswing", "yamaha/jazztrio", "yamaha/jazzwaltz", "zoom/jazz",
             "zoom/jazz04"],
    "blues": ["casio/blues", "casio/shuffleboogie", "casio/16shuffle1", "casio/16shuffle2", "kara/happyshuffle",
              "zoom/blues", "zoom/blues34", "zoom/blues68", "zoom/shuffle"],
    "r&b": ["casio/r+b", "casio/mellowrb", "casio/modernrb", "casio/soul", "casio/60ssoul", "kara/8beatmotown",
            "zoom/rnb"],
    "latin": ["casio/latinfusion", "yamaha/mambo", "yamaha/salsa1", "yamaha/salsa2", "yamaha/jazzbossa",
              "kara/kbossa", "zoom/latin", "zoom/bossa", "zoom/afro"],
    "country": ["yamaha/western", "yamaha/jazzcountry", "kara/kwestballad", "kara/2beatp", "zoom/cntry",
                "zoom/country"],
    "funk": ["casio/funk1", "casio/funk2", "kara/Kfunk1", "zoom/funk"],
    "reggae": ["zoom/reggae", "zoom/ska"],
    "electronic": ["casio/techno", "casio/trance1", "casio/trance2", "casio/rave", "casio/dance1", "casio/dance2",
                   "casio/8beatdance", "casio/triphop", "zoom/techno", "zoom/trip", "zoom/dance",
                   "alexis/teamtechno"],
    "house": ["casio/house", "casio/latinhouse", "zoom/house"],
    "hip-hop": ["casio/hip-hop", "zoom/hiphop", "alexis/hiphop"],
    "drum and bass": ["zoom/dnb"],
    "metal": ["casio/heavymetal", "pflib/metal1", "pflib/metal2", "zoom/mtl"],
    "ambient": ["casio/ambient1", "casio/ambient2", "casio/ambient3", "zoom/ambient"],
}
# Grooves of mma's libraries that no rendering heard before, so that each genre is taught by more kinds of
# arrangement than it had: rock's neighbours above all (pop, r&b, jazz, folk), whose held-out styles are heard as
# rock when the training styles of rock's neighbours are too few to say what else a plain backbeat can be. Each is
# filed under the genre its own documentation or name gives it; none shares a name with a held-out style.
# MUSIC_MORE_STYLES=extra-only renders them alone (their genres in turn, mma grooves only), so that the rendering
# can join those made before; the held-out files never hear them.
EXTRA_MMA = {
    "rock": ["zoom/punk", "zoom/rock", "zoom/rock34", "casio/8beat3", "casio/16beat3", "pflib/8beat2",
             "pflib/16beat2", "pflib/highfive", "jive"],
    "pop": ["casio/popshuffle2", "casio/dancepop2", "casio/dancepop3", "casio/popwaltz", "broadway",
            "slowbroadway"],
    "r&b": ["spiritual", "slowspiritual"],
    "jazz": ["jazzrock", "ragtime", "charleston", "foxtrot", "quickstep", "jazz-54",
             "casio/fusion", "zoom/fusion", "zoom/fus16"],
    "folk": ["polka", "casio/polka", "frenchwaltz"],
    "classical": ["waltz", "vienesewaltz", "hymn"],
}
EXTRA_GENRES = [g for g in GENRES if g in EXTRA_MMA]
MORE_STYLES_SETTING = os.environ.get("MUSIC_MORE_STYLES", "0")
if MORE_STYLES_SETTING not in ("0", "1", "extra-only"):
    sys.exit("MUSIC_MORE_STYLES is 0, 1 or extra-only, not %r" % MORE_STYLES_SETTING)
MORE_STYLES = MORE_STYLES_SETTING == "1"
EXTRA_ONLY = MORE_STYLES_SETTING == "extra-only"
# The share of training clips made without the mood's layer (their mood is the arrangement's alone).
NO_LAYER = float(os.environ.get("MUSIC_NO_LAYER", "0"))
# Training clips that vary their playing (drum steps, accents, swing, timing, balance, programs, bass and chord
# styles, tempo, mma's grooves) from a generator of their own, so that the network hears what a genre's variants
# share rather than each variant's fixed pattern. Held-out clips never vary, and a rendering made without the
# setting stays what it was.
VARY = os.environ.get("MUSIC_VARY", "0") == "1"
VARY_SALT = 0x5EED_0A11  # the variation's generator: the clip's own seed and this, never the clip's own generator
# The training templates of KIND_TEMPLATES: "1" adds them to their genres' training templates, "only" makes a
# rendering of them alone (their genres in turn, no mma grooves), so that it can join renderings already made.
# "counter" and "counter-only" do the same with the counterparts of COUNTER_TEMPLATES beside them.
# "all" and "all-only" add the counterparts of the kinds that counter left one-sided (MORE_COUNTER_TEMPLATES).
KINDS = os.environ.get("MUSIC_KINDS", "0")
if KINDS not in ("0", "1", "only", "counter", "counter-only", "all", "all-only"):
    sys.exit("MUSIC_KINDS is 0, 1, only, counter, counter-only, all or all-only, not %r" % KINDS)

HELD_PROGRAMS = {1, 5, 17, 25, 29, 33, 49, 57, 65, 73, 81, 89, 61, 42}
# The order a held-out clip draws its family's held-out program from. A set's order can change when the module is
# loaded from its byte-code cache rather than run as a script, which would remake the held-out files differently:
# this is the order the script has always drawn in.
HELD_PROGRAM_ORDER = (65, 1, 33, 5, 73, 42, 17, 49, 81, 29, 89, 61, 25, 57)
HELD_KITS = {"ColomboAcousticDrumkit", "HardElectro1"}
HELD_VOICES = {"+m3", "+f4"}
HELD_TEMPI = [(97, 104), (147, 154)]  # beats a minute; training never plays a tempo in these bands


def held_tempo(t):
    return any(lo <= t < hi for lo, hi in HELD_TEMPI)


# --- Moods: what each is made of -------------------------------------------------------------------------------
# tempo: where in the genre's range (0 slowest .. 1 fastest); chords: which progressions; hold: the chance that a
# chord lasts two bars (the harmonic rhythm); density 0..1 (how many parts and notes); velocity; register shift in
# semitones; artic: how long notes are held against their written length (staccato below 1, legato above); drums:
# how the kit plays ("soft" brushes the snare and keeps the hats to quarters, "drive" adds a crash and a kick on
# every beat); contour of the level within each phrase; room: reverb share; layer: the mood layer's level against
# the arrangement (dB): under it, so that the genre stays the arrangement's.
MOOD = {
    "happy": dict(tempo=(0.35, 0.75), chords="major", hold=0.2, density=(0.45, 0.7), vel=(78, 100), reg=(2, 9),
                  artic=0.55, drums="plain", contour=["steady", "steady", "swell"], room=(0.05, 0.2),
                  layer=(-10, -4)),
    "sad": dict(tempo=(0.0, 0.3), chords="minor", hold=0.5, density=(0.1, 0.4), vel=(40, 65), reg=(-5, 0),
                artic=1.1, drums="soft", contour=["fade", "fade", "steady"], room=(0.15, 0.4), layer=(-9, -3)),
    "calm": dict(tempo=(0.0, 0.3), chords="major", hold=0.9, density=(0.05, 0.3), vel=(35, 58), reg=(-2, 4),
                 artic=1.15, drums="soft", contour=["steady"], room=(0.15, 0.4), layer=(-10, -4)),
    "energetic": dict(tempo=(0.7, 1.0), chords="bright", hold=0.0, density=(0.85, 1.0), vel=(100, 127), reg=(-3, 3),
                      artic=0.75, drums="drive", contour=["steady", "steady", "rise"], room=(0.0, 0.12),
                      layer=(-10, -4)),
    "dark": dict(tempo=(0.1, 0.55), chords="dark", hold=0.5, density=(0.3, 0.6), vel=(65, 95), reg=(-14, -7),
                 artic=1.0, drums="plain", contour=["steady", "fade"], room=(0.1, 0.35), layer=(-9, -3)),
    "tense": dict(tempo=(0.4, 0.85), chords="tense", hold=0.6, density=(0.55, 0.85), vel=(60, 100), reg=(-3, 5),
                  artic=0.45, drums="plain", contour=["rise", "rise", "pulse"], room=(0.05, 0.3), layer=(-8, -2)),
    "romantic": dict(tempo=(0.05, 0.4), chords="romantic", hold=0.5, density=(0.25, 0.5), vel=(55, 82), reg=(0, 4),
                     artic=1.15, drums="soft", contour=["swell", "swell", "steady"], room=(0.15, 0.35),
                     layer=(-9, -3)),
    "epic": dict(tempo=(0.5, 0.9), chords="epic", hold=0.2, density=(0.85, 1.0), vel=(95, 127), reg=(-5, 7),
                 artic=1.0, drums="drive", contour=["rise", "rise", "swell"], room=(0.2, 0.45), layer=(-8, -2)),
    "dreamy": dict(tempo=(0.0, 0.35), chords="dreamy", hold=0.9, density=(0.1, 0.35), vel=(40, 68), reg=(7, 14),
                   artic=1.15, drums="soft", contour=["steady", "swell"], room=(0.45, 0.8), layer=(-9, -3)),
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
# t low tom, m mid tom, f floor tom, a tambourine, q and l high and low conga, g guiro, x crash on the first step of every fourth bar when the part has "x". Bass and chord styles
# are named; see part_notes. Programs are pools of General MIDI programs for each part. The last variant of each
# genre is held out.
DR = {"k": 36, "s": 38, "c": 39, "h": 42, "o": 46, "r": 51, "t": 45, "m": 48, "x": 49, "p": 37, "b": 56, "a": 54,
      "q": 63, "l": 64, "g": 73, "f": 41}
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


def V(name, drums, bass, chords, progs, lead=None, swing=(0, 0), tempo=None, extra=None, half=False, grid=16,
      kits=None):
    """grid: the drum parts' steps a bar (16 sixteenths, or 12 for the triplet eighths of a 12/8 feel); kits: the
    General MIDI kits the template plays on (the genre's usual ones when None)."""
    return dict(name=name, drums=drums, bass=bass, chords=chords, progs=progs, lead=lead, swing=swing, tempo=tempo,
                extra=extra, half=half, grid=grid, kits=kits)


TEMPLATES = {
    "hip-hop": [
        V("boom bap", {"k": "x.........x.x...", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "syncop",
          ["stab", "pad"], dict(chords=[0, 4, 11, 48, 61, 5], bass=EBASS + [38]), lead=[73, 11, 66], swing=(0.15, 0.3),
          tempo=(82, 98)),
        V("trap", {"k": "x......x..x.....x.....x...x.....", "s": "........x...............x.......",
                   "h": "x.x.x.x.xxx.x.x.x.x.x.x.x.xxxxx."}, "sub", ["pad", "arp"],
          dict(chords=[88, 89, 10, 0, 8, 91], bass=[38, 39]), lead=[80, 84, 10], tempo=(130, 150)),
        V("drill", {"k": "x.....x.........x.......x.x.....", "s": "........x...............x.......",
                    "h": "x..x..x.x..x..x.x..x..x.x.xxx.x."}, "sub", ["pad", "stab"],
          dict(chords=[48, 0, 52, 88], bass=[38, 39]), lead=[8, 80, 10], tempo=(138, 146)),
        V("jazz rap", {"k": "x.......x.x.....", "s": "....x.......x...", "h": "x.xxx.x.x.xxx.x."}, "walking",
          ["stab", "pad"], dict(chords=[4, 0, 11, 26], bass=[32, 33]), lead=[56, 65, 11], swing=(0.2, 0.35),
          tempo=(86, 96)),
        V("g-funk", {"k": "x......x..x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.", "c": "....x.......x..."},
          "syncop", ["stab", "pad"], dict(chords=[4, 80, 16, 89], bass=[38, 39, 33]), lead=[80, 81], swing=(0.1, 0.2),
          tempo=(86, 96)),
    ],
    "electronic": [
        V("synth-pop", {"k": "x...x...x...x...", "s": "....x.......x...", "h": "..x...x...x...x."}, "root8",
          ["arp", "pad"], dict(chords=[81, 80, 90, 88, 4], bass=[38, 39]), lead=SYNTH_LEADS, tempo=(104, 128)),
        V("electro", {"k": "x.....x...x.....", "s": "....x.......x...", "h": "xxxxxxxxxxxxxxxx"}, "syncop",
          ["stab", "arp"], dict(chords=[81, 82, 87, 90], bass=[38, 39, 87]), lead=SYNTH_LEADS, tempo=(110, 132)),
        V("synthwave", {"k": "x.......x.......", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "root8",
          ["pad", "arp"], dict(chords=[89, 90, 81, 50], bass=[38, 39]), lead=[81, 80, 62], tempo=(96, 118)),
        V("breakbeat", {"k": "x.........x..x..", "s": "....x..x.x..x..x", "h": "x.x.x.x.x.x.x.x."}, "sub",
          ["arp", "stab"], dict(chords=[81, 87, 88], bass=[38, 39, 87]), lead=[80, 85], tempo=(120, 138)),
        V("techno", {"k": "x...x...x...x...", "h": "..o...o...o...o.", "c": "....x.......x..."}, "offbeat",
          ["stab", "arp"], dict(chords=[81, 87, 90, 95], bass=[38, 39]), lead=[81, 85], tempo=(124, 140)),
    ],
    "house": [
        V("piano house", {"k": "x...x...x...x...", "c": "....x.......x...", "h": "..o...o...o...o."}, "offbeat",
          ["stab"], dict(chords=[0, 1, 2, 4], bass=[38, 39, 33]), lead=[4, 80], tempo=(118, 128)),
        V("deep house", {"k": "x...x...x...x...", "c": "....x.......x...", "h": "..o...o...o...o.", "b": "x..x..x..x..x.x."},
          "syncop", ["pad", "stab"], dict(chords=[4, 5, 89, 88, 16], bass=[38, 39, 33]), lead=[11, 73], tempo=(116, 124)),
        V("tech house", {"k": "x...x...x...x...", "c": "....x.......x...", "h": "x.oxx.oxx.oxx.ox"}, "offbeat",
          ["stab"], dict(chords=[87, 81, 38, 11], bass=[38, 39]), lead=[81, 87], swing=(0.05, 0.15), tempo=(122, 128)),
        V("disco house", {"k": "x...x...x...x...", "c": "....x.......x...", "h": "..o...o...o...o.", "a": "x.x.x.x.x.x.x.x."},
          "octave", ["stab", "pad"], dict(chords=[48, 61, 4, 27], bass=[33, 38]), lead=[61, 48, 56], tempo=(118, 126)),
        V("organ house", {"k": "x...x...x...x...", "c": "....x.......x...", "h": "xxoxxxoxxxoxxxox"}, "root8",
          ["stab", "pad"], dict(chords=[16, 17, 18, 81], bass=[38, 39]), lead=[81, 17], tempo=(120, 128)),
    ],
    "drum and bass": [
        V("two-step", {"k": "x.........x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "reese",
          ["pad"], dict(chords=[88, 89, 91, 50, 4], bass=[38, 39, 87]), lead=[80, 73, 98], tempo=(165, 176)),
        V("jungle", {"k": "x.........x..x..", "s": "....x..x.x..x...", "h": "x.xxx.x.x.xxx.x."}, "sub",
          ["pad", "stab"], dict(chords=[88, 48, 90, 0], bass=[38, 39]), lead=[81, 10], tempo=(160, 174)),
        V("liquid", {"k": "x.........x.....", "s": "....x.......x...", "h": "x.xxx.x.x.xxx.xx"}, "sub",
          ["pad", "arp"], dict(chords=[0, 4, 89, 48, 11], bass=[38, 39, 33]), lead=[73, 0, 11], tempo=(168, 176)),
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
        V("new jack", {"k": "x.....x...x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.", "c": "....x.......x..."},
          "syncop", ["stab", "pad"], dict(chords=[4, 81, 61, 0], bass=[38, 39]), lead=[61, 81, 66], swing=(0.2, 0.3),
          tempo=(90, 100)),
        V("gospel soul", {"k": "x.........x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "walking",
          ["block", "stab"], dict(chords=[16, 17, 0, 4], bass=[33, 34]), lead=[52, 16, 65], swing=(0.1, 0.25),
          tempo=(64, 92)),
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
        V("trailer", {"f": "x.....x...x.....", "t": "x..x..x.x..x..x.", "x": "x"}, "drone", ["ostinato", "block"],
          dict(chords=[48, 60, 52, 58], bass=[43, 58, 38]), lead=[60, 57, 52], tempo=(90, 140)),
        V("adagio", None, "cello", ["pad", "block"], dict(chords=[48, 49, 44, 52], bass=[42, 43]), lead=[40, 71, 60],
          tempo=(60, 96)),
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
        V("groove", {"k": "x..x..x...x..x..", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.", "x": "x"}, "root8",
          ["power"], dict(chords=[30, 29], bass=[33, 34, 29]), lead=[30, 31], tempo=(96, 130)),
        V("gallop", {"k": "x.xxx.xxx.xxx.xx", "s": "....x.......x...", "h": "x...x...x...x...", "x": "x"}, "gallop",
          ["power"], dict(chords=[30, 29], bass=[33, 34]), lead=[30, 29], tempo=(120, 180)),
    ],
    "rock": [
        V("drive", {"k": "x.......x.x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.", "x": "x"}, "root8",
          ["power", "strum"], dict(chords=[29, 30, 27, 25], bass=[33, 34]), lead=[29, 30]),
        V("punk", {"k": "x...x...x...x...", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.", "x": "x"}, "root8",
          ["power"], dict(chords=[29, 30], bass=[33, 34]), lead=[29, 30], tempo=(150, 190)),
        V("indie", {"k": "x.....x.x.......", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.", "a": "..x...x...x...x."},
          "root8", ["arp", "strum"], dict(chords=[27, 26, 28, 24], bass=[33, 34]), lead=[27, 26, 29]),
        V("half-time", {"k": "x.........x.....", "s": "........x.......", "h": "x.x.x.x.x.x.x.x.", "x": "x"}, "root4",
          ["power", "pad"], dict(chords=[29, 30, 18], bass=[33, 34]), lead=[29]),
    ],
    "pop": [
        V("dance-pop", {"k": "x...x...x...x...", "c": "....x.......x...", "h": "..x...x...x...x."}, "root8",
          ["stab", "pad"], dict(chords=[0, 81, 89, 4], bass=[38, 33]), lead=[80, 81, 0], tempo=(100, 128)),
        V("piano pop", {"k": "x.......x.x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "root4",
          ["block", "arp"], dict(chords=[0, 1, 48, 4], bass=[33, 34]), lead=[0, 40, 73]),
        V("acoustic pop", {"k": "x.......x.x.....", "c": "....x.......x...", "a": "x.x.x.x.x.x.x.x."}, "root4",
          ["strum", "arp"], dict(chords=[25, 24, 0], bass=[33, 34, 32]), lead=[24, 73, 0, 48], tempo=(84, 124)),
        V("pop ballad", {"k": "x.......x.......", "s": "........x.......", "h": "x.x.x.x.x.x.x.x."}, "root4",
          ["block", "pad"], dict(chords=[0, 48, 49, 4], bass=[33, 34]), lead=[0, 48, 40], tempo=(66, 90)),
        V("synth pop", {"k": "x...x...x...x...", "s": "....x.......x...", "h": "xxxxxxxxxxxxxxxx"}, "root8",
          ["arp", "pad"], dict(chords=[81, 90, 88], bass=[38, 39]), lead=[80, 81]),
    ],
}


# Templates that training hears beside the grooves and the genre's own templates, and the held-out files never: for
# the genres whose held-out styles are mma's, and styles that sit apart from a neighbour the model mixes them with
# (techno beside house: no piano or organ chords, a rolling sixteenth bass; the 12/8 slow blues and the shuffle
# beside rock; the swing-era country; a ballad groove beside the other r&b).
TRAIN_TEMPLATES = {
    "electronic": [
        V("peak techno", {"k": "x...x...x...x...", "h": "..o...o...o...o.", "p": "..x..x....x..x..",
                          "r": "x.x.x.x.x.x.x.x."}, "roll16", ["arp", "stab"],
          dict(chords=[81, 87, 90, 95, 82], bass=[38, 39, 87]), lead=[81, 85, 84], tempo=(125, 140)),
        V("acid techno", {"k": "x...x...x...x...", "h": "x.o.x.o.x.o.x.o.", "c": "....x.......x..."}, "roll16",
          ["arp"], dict(chords=[81, 87, 84, 80], bass=[38, 39, 87]), lead=[81, 80, 84], tempo=(128, 140)),
    ],
    "r&b": [
        V("90s ballad", {"k": "x......x..x.....", "s": "....x.......x...", "h": "xxxxxxxxxxxxxxxx"}, "syncop",
          ["pad", "arp"], dict(chords=[4, 88, 48, 0, 11], bass=[33, 38, 39, 34]), lead=[66, 73, 11, 4],
          swing=(0.05, 0.15), tempo=(62, 78)),
        V("quiet storm", {"k": "x.....x.x...", "s": "...x.....x..", "h": "xxxxxxxxxxxx"}, "sub",
          ["triplet", "pad"], dict(chords=[4, 88, 0, 16], bass=[33, 38, 34]), lead=[66, 64, 11],
          swing=(0.25, 0.35), tempo=(58, 76), grid=12),
    ],
    "blues": [
        V("slow 12/8", {"k": "x.....x.....", "s": "...x.....x..", "h": "xxxxxxxxxxxx"}, "walking",
          ["triplet", "pad"], dict(chords=[0, 16, 4, 19, 27], bass=[32, 33, 34]), lead=[27, 26, 66, 22],
          swing=(0.3, 0.4), tempo=(52, 76), grid=12),
        V("chicago shuffle", {"k": "x.....x.....", "s": "...x.....x..", "h": "x.xx.xx.xx.x"}, "boogie",
          ["shuffle", "triplet"], dict(chords=[27, 26, 0, 16], bass=[32, 33, 34]), lead=[22, 27, 66, 26],
          swing=(0.3, 0.4), tempo=(92, 140), grid=12),
        V("shuffle", {"k": "x.......x.......", "s": "....x.......x...", "r": "x..x.xx..x.xx..x"}, "walking",
          ["stab", "block"], dict(chords=[0, 3, 16, 27], bass=[32, 33, 34]), lead=[22, 27, 65], swing=(0.3, 0.4),
          tempo=(70, 140)),
        V("jump", {"k": "x.......x.......", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "walking",
          ["stab"], dict(chords=[0, 56, 66, 3], bass=[32, 33]), lead=[56, 66, 22], swing=(0.25, 0.35),
          tempo=(120, 160)),
    ],
    "jazz": [
        V("trio", {"r": "x...x..xx...x..x", "p": "....x.......x...", "k": "x..............."}, "walking",
          ["stab", "block"], dict(chords=[0, 1, 4], bass=[32]), lead=[0, 11, 66, 56], swing=(0.25, 0.4),
          tempo=(80, 200)),
    ],
    "latin": [
        V("partido", {"k": "x.......x.......", "f": "....x.......x...", "a": "xxxxxxxxxxxxxxxx",
                      "p": "x..x..x...x..x.."}, "alt", ["strum", "stab"], dict(chords=[24, 105, 0, 56], bass=[32, 33]),
          lead=[73, 56, 66, 24], tempo=(96, 130)),
        V("bolero ballad", {"k": "x.......x.......", "p": "x..xx.x.x..xx.x.", "l": "....x.......x.x.",
                            "a": "x.x.x.x.x.x.x.x."}, "alt", ["arp", "block"],
          dict(chords=[24, 48, 0, 46], bass=[32, 33]), lead=[24, 73, 48, 71], tempo=(66, 90)),
        V("cumbia", {"k": "x.......x.......", "g": "x.xxx.xxx.xxx.xx", "q": "..x...x...x...x.", "l": "x.......x......."},
          "alt", ["skank", "stab"], dict(chords=[21, 0, 23, 56], bass=[33, 32]), lead=[21, 72, 56], tempo=(86, 110)),
        V("latin pop", {"k": "x..x..x.x..x..x.", "s": "...x..x....x..x.", "q": "x..x..x.x..x..x."}, "syncop",
          ["strum", "stab"], dict(chords=[24, 0, 56], bass=[33, 38]), lead=[24, 56, 73], tempo=(90, 104)),
    ],
    "country": [
        V("western swing", {"k": "x.......x.......", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "walking",
          ["comp", "stab"], dict(chords=[26, 24, 0, 27], bass=[32, 33]), lead=[26, 110, 27, 22, 66], swing=(0.25, 0.35),
          tempo=(110, 180), kits=[40, 40, 0]),
        V("texas shuffle", {"k": "x.....x.....", "s": "...x.....x..", "h": "x.xx.xx.xx.x"}, "alt", ["comp", "shuffle"],
          dict(chords=[26, 24, 0], bass=[32, 33]), lead=[110, 26, 22, 27], swing=(0.3, 0.4), tempo=(90, 140),
          grid=12, kits=[40, 0, 8]),
        V("train beat", {"k": "x.......x.......", "s": "xxxxxxxxxxxxxxxx", "a": "....x.......x..."}, "alt",
          ["strum", "skank"], dict(chords=[25, 24, 105], bass=[32, 33]), lead=[110, 105, 26], tempo=(100, 160)),
        V("honky-tonk", {"k": "x.......x.......", "s": "....p.......p...", "h": "x.x.x.x.x.x.x.x."}, "alt",
          ["stab", "strum"], dict(chords=[3, 0, 25], bass=[32, 33]), lead=[26, 110, 3], swing=(0.1, 0.2),
          tempo=(80, 130)),
    ],
    "folk": [
        V("fingerpick", None, "alt", ["alberti", "arp"], dict(chords=[24, 25], bass=[32]), lead=[73, 40, 71, 22],
          tempo=(66, 120)),
        V("reel", {"f": "x...x...x...x...", "a": "..x...x...x...x."}, "alt", ["strum", "skank"],
          dict(chords=[21, 25, 105], bass=[32, 33]), lead=[110, 72, 109], tempo=(100, 130)),
    ],
}


# Training templates of kinds the held-out styles fall between (MUSIC_KINDS): techno whose kit and sounds are not
# house's (long loops, few chord changes, dark filtered timbres), house that is plainly house, slow blues on blues
# programs, folk ballads led by a guitar, harmonica, fiddle or voice with no classical programs, soul ballads, synth
# pop of more than one pattern, Brazilian grooves other than the samba, and small classical ensembles that are not
# cinematic. Off by default, so that every rendering made without the setting stays what it was; held-out clips
# never hear them. chord_bars: bars a chord lasts; row: a fixed chord row; lead_always: the lead always plays;
# voice: the share of clips with a voice line (the genre's own when absent); still: never the tense ostinato.
def K(name, drums, bass, chords, progs, **more):
    extra = {k: more.pop(k) for k in ("chord_bars", "row", "lead_always", "voice", "still") if k in more}
    return dict(V(name, drums, bass, chords, progs, **more), **extra)


FOUR = "x...x...x...x..."
KIND_TEMPLATES = {
    "electronic": [
        K("minimal techno", {"k": FOUR, "p": "...x......x.x......x.....x...x..", "h": ",.x.,.x.,.x.,.xx",
                             "t": "..............x.................................x..........x...."}, "dub",
          ["dubstab", "stab"], dict(chords=[90, 95, 93, 88, 50], bass=[38, 39]), lead=[82, 83, 86],
          tempo=(118, 132), kits=[24, 25, 8], chord_bars=8),
        K("dub techno", {"k": FOUR, "h": "..x...x...x...x.", "p": "....,.......,...,.......,...x..."}, "dub",
          ["dubstab"], dict(chords=[90, 88, 94, 50, 51], bass=[38, 39]), tempo=(112, 126), kits=[24, 8, 0],
          chord_bars=16),
        K("industrial", {"k": FOUR, "s": "....x.......x...", "h": "xxxxxxxxxxxxxxxx", "b": "x.......x.......",
                         "t": "..............x.", "x": "x"}, "ebm", ["gate", "stab"],
          dict(chords=[30, 84, 63, 62, 93], bass=[38, 39, 87]), lead=[84, 80, 30], tempo=(112, 135),
          kits=[16, 24], chord_bars=4),
        K("trance", {"k": FOUR, "c": "....x.......x...", "r": "..x...x...x...x.", "h": "xxxxxxxxxxxxxxxx",
                     "x": "x"}, "offbeat", ["gate", "pad"], dict(chords=[90, 50, 91, 95, 62], bass=[38, 39]),
          lead=[80, 82, 86, 85], tempo=(130, 140), kits=[24, 25, 0], chord_bars=2),
    ],
    "house": [
        K("classic house", {"k": FOUR, "c": "....x.......x...", "h": "..o...o...o...o.", "a": "xxxxxxxxxxxxxxxx"},
          "syncop", ["stab"], dict(chords=[0, 2, 4], bass=[38, 39, 32]), lead=[52, 53, 85], tempo=(118, 126),
          kits=[25, 24]),
        K("soulful house", {"k": FOUR, "s": "....x.......x...", "h": "x.o.x.o.x.o.x.o.", "q": "..x..x....x..x.x",
                            "a": "....x.......x..."}, "syncop", ["pad", "stab"],
          dict(chords=[4, 48, 50, 0], bass=[38, 32, 34]), lead=[66, 56, 53], swing=(0.05, 0.15),
          tempo=(118, 126), voice=0.5),
    ],
    "blues": [
        K("slow minor blues", {"k": "x.....x.....", "s": "...x.....x..", "h": "x..x..x..x.."}, "root4",
          ["pad", "block"], dict(chords=[16, 18, 0, 4], bass=[32, 34]), lead=[27, 26, 30], tempo=(56, 76),
          grid=12, kits=[0, 8, 40], row="minor blues", lead_always=True),
        K("organ blues ballad", {"k": "x.......x.x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."},
          "walking", ["pad", "block"], dict(chords=[16, 18, 19], bass=[32, 34, 35]), lead=[66, 27, 22, 67],
          swing=(0.3, 0.4), tempo=(60, 84), kits=[0, 8, 40], lead_always=True),
        K("delta blues", {"k": "x..x..x..x.."}, None, ["shuffle", "strum"], dict(chords=[24, 26], bass=[]),
          lead=[22, 22, 24], tempo=(66, 96), grid=12, kits=[40, 8], lead_always=True, voice=0.4),
    ],
    "folk": [
        K("guitar ballad", None, "alt", ["travis", "arp"], dict(chords=[24, 24, 27], bass=[32]), lead=[24, 78, 75],
          tempo=(66, 96), voice=0.6),
        K("harmonica ballad", None, "alt", ["strum", "travis"], dict(chords=[24, 21], bass=[32]), lead=[22],
          tempo=(70, 110), lead_always=True),
        K("fiddle ballad", None, "alt", ["travis", "strum"], dict(chords=[24, 105, 15], bass=[32]), lead=[110],
          tempo=(66, 100), lead_always=True),
    ],
    "r&b": [
        K("soul ballad", {"k": "x.......x.x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "syncop",
          ["pad", "block"], dict(chords=[16, 0, 4, 18], bass=[34, 32, 35]), lead=[66, 56, 67, 27],
          swing=(0.1, 0.2), tempo=(62, 84), kits=[0, 8, 40], voice=0.6),
        K("motown soul", {"k": "x.......x.x.....", "s": "....x.......x...", "a": "x...x...x...x...",
                          "h": "x.x.x.x.x.x.x.x."}, "walking", ["block", "strum"],
          dict(chords=[0, 26, 27], bass=[34, 32]), lead=[56, 66, 40], tempo=(84, 96), kits=[0, 8], voice=0.6),
    ],
    "pop": [
        K("electropop", {"k": "x.......x.......", "c": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "root8",
          ["stab", "arp"], dict(chords=[90, 80, 62, 4], bass=[38, 39]), lead=[80, 82, 85, 53], tempo=(104, 128),
          kits=[24, 25], voice=0.6),
        K("synth ballad", {"k": "x.........x.....", "s": "....x.......x...", "h": "x...x...x...x..."}, "sub",
          ["pad", "arp"], dict(chords=[88, 90, 50, 4], bass=[38, 39]), lead=[80, 85, 54], tempo=(72, 92),
          kits=[24, 25, 8], voice=0.5),
    ],
    "latin": [
        K("baiao", {"k": "x..x....x..x....", "f": "......x.......x.", "a": "x.xxx.xxx.xxx.xx"}, "syncop",
          ["strum", "stab"], dict(chords=[21, 24, 23], bass=[32, 34]), lead=[21, 22, 24, 78], tempo=(86, 120), kits=[0, 8]),
        K("frevo", {"k": "x.......x.......", "s": "x,x,x,xxx,x,x,xx", "f": "....x.......x...",
                    "a": "xxxxxxxxxxxxxxxx"}, "alt", ["stab", "skank"], dict(chords=[56, 66, 24], bass=[32, 34]),
          lead=[56, 66, 72], tempo=(120, 180), kits=[0, 8, 16]),
    ],
    "classical": [
        K("guitar duo", None, None, ["arp", "alberti"], dict(chords=[24], bass=[]), lead=[24], tempo=(60, 110),
          lead_always=True, still=True),
        K("piano trio", None, "cello", ["alberti", "block", "arp"], dict(chords=[0, 0, 2], bass=[43]),
          lead=[40, 41], tempo=(60, 120), lead_always=True, still=True),
        K("brass quintet", None, "root4", ["block", "pad"], dict(chords=[56, 60], bass=[58]), lead=[56, 60],
          tempo=(66, 120), still=True),
        K("organ chorale", None, "root4", ["block", "pad"], dict(chords=[19, 20], bass=[19]), lead=[19, 20],
          tempo=(56, 90), still=True),
    ],
}
KIND_GENRES = [g for g in GENRES if g in KIND_TEMPLATES]  # a rendering of the kinds alone takes these in turn

# The counterparts of the kinds: a kind teaches its genre by what it plays, and a held-out style of a neighbouring
# genre that plays the same (a nylon guitar picking chords, a synth lead over pads, an accordion over a strum, a
# four-to-the-floor kick with a clap) is then drawn to the kind's genre. So each telltale of a kind is played in
# the neighbouring genres too, in their own manner: fingerpicked and strummed guitars in folk, rock, pop and
# country, an accordion and a stomp in folk and country, synth leads over pads in hip-hop, r&b and funk, and a
# techno on house's kick and clap without its chords and stabs. Written from the kinds and the genres' training
# templates alone; no held-out program, kit, voice or tempo band.
COUNTER_TEMPLATES = {
    "rock": [
        K("acoustic rock", {"k": "x.......x.x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.", "x": "x"},
          "root8", ["strum", "arp"], dict(chords=[24, 27, 26], bass=[34, 32]), lead=[27, 26, 30],
          tempo=(88, 140), voice=0.4),
        K("unplugged ballad", {"k": "x.........x.....", "s": "....x.......x...", "h": "x...x...x...x..."}, "root4",
          ["travis", "arp", "strum"], dict(chords=[24, 26, 27], bass=[34, 32]), lead=[27, 26, 24],
          tempo=(68, 96), voice=0.5),
    ],
    "pop": [
        K("nylon pop", {"k": "x.......x.......", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.",
                        "a": "....x.......x..."}, "root4", ["strum", "arp", "travis"],
          dict(chords=[24, 0, 24], bass=[34, 38]), lead=[0, 24, 53], tempo=(80, 124), voice=0.6),
    ],
    "country": [
        K("country ballad", {"k": "x.......x.......", "p": "....x.......x...", "h": "x...x...x...x..."}, "alt",
          ["travis", "strum", "arp"], dict(chords=[24, 26], bass=[32, 34]), lead=[110, 22, 26], tempo=(66, 96),
          voice=0.5),
        K("cajun two-step", {"k": "x.......x.......", "s": "....x.......x...", "a": "x.x.x.x.x.x.x.x."}, "alt",
          ["strum", "skank"], dict(chords=[21, 24], bass=[32, 34]), lead=[110, 21], tempo=(104, 140),
          lead_always=True),
    ],
    "folk": [
        K("folk guitar duo", None, None, ["arp", "alberti", "travis"], dict(chords=[24], bass=[]), lead=[24, 24, 26],
          tempo=(60, 110), lead_always=True, voice=0.5),
        K("nylon folk song", None, "alt", ["arp", "alberti"], dict(chords=[24], bass=[32]), lead=[110, 22, 78],
          tempo=(66, 120), voice=0.6),
        K("accordion dance", {"k": "x.......x.......", "a": "..x...x...x...x."}, "alt", ["strum", "skank"],
          dict(chords=[21, 24], bass=[32]), lead=[21, 110, 78], tempo=(96, 130), lead_always=True),
        K("porch stomp", {"k": "x...x...x...x...", "a": "....x.......x..."}, None, ["strum", "travis"],
          dict(chords=[24, 26], bass=[]), lead=[22, 22, 24], tempo=(76, 120), lead_always=True, voice=0.5),
    ],
    "hip-hop": [
        K("synth lead rap", {"k": "x......x..x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "syncop",
          ["pad", "stab"], dict(chords=[88, 90, 4], bass=[38, 39]), lead=[80, 82, 85], swing=(0.1, 0.25),
          tempo=(84, 96), lead_always=True, voice=0.6),
    ],
    "r&b": [
        K("synth soul", {"k": "x......x..x.....", "c": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "sub",
          ["pad", "arp"], dict(chords=[88, 90, 50], bass=[38, 39]), lead=[80, 85, 54], swing=(0.05, 0.2),
          tempo=(64, 92), voice=0.6),
    ],
    "funk": [
        K("synth funk", {"k": "x......x..x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "slap",
          ["stab"], dict(chords=[4, 88, 90], bass=[38, 39]), lead=[80, 85, 82], tempo=(94, 116)),
    ],
    "electronic": [
        K("melodic techno", {"k": FOUR, "c": "....x.......x...", "h": "..o...o...o...o."}, "roll16", ["arp", "pad"],
          dict(chords=[90, 95, 88, 50], bass=[38, 39, 87]), lead=[80, 84, 87], tempo=(120, 130), kits=[24, 25, 0],
          chord_bars=8),
    ],
}
# a rendering of the kinds and their counterparts alone takes these in turn
COUNTER_GENRES = [g for g in GENRES if g in KIND_TEMPLATES or g in COUNTER_TEMPLATES]

# The counterparts of the kinds the ones above left one-sided: the frevo's running snare and horns, the brass
# quintet's block chords over a tuba, the organ chorale's church organ, and the soul ballad's drawbar organ and
# tenor sax were still heard in one genre alone, so a held-out style with any of them was drawn there. Each is
# played here in neighbouring genres, in their manner: a second line and a horn chorale in jazz, a marching funk,
# a brass anthem in cinematic, a gospel organ in r&b, an organ drone in ambient, and sax-and-organ ballads in jazz,
# rock and pop. Written from the kinds and the genres' training templates alone; no held-out program, kit, voice or
# tempo band.
MORE_COUNTER_TEMPLATES = {
    "jazz": [
        K("second line", {"k": "x.....x...x.....", "s": "x,x,x,xxx,x,x,xx", "h": "....x.......x..."}, "root4",
          ["stab", "block"], dict(chords=[56, 66, 58], bass=[58, 32]), lead=[56, 66, 71], swing=(0.15, 0.3),
          tempo=(106, 140), kits=[0, 8], lead_always=True),
        K("horn chorale", {"r": "x.x.x.x.x.x.x.x.", "s": "....,.......,..."}, "walking", ["block", "pad"],
          dict(chords=[56, 60, 66], bass=[32, 35]), lead=[56, 60, 66], swing=(0.2, 0.35), tempo=(60, 92),
          kits=[40, 0]),
        K("organ sax ballad", {"k": "x.......x.......", "r": "x.x.x.x.x.x.x.x.", "s": "....,.......,..."},
          "walking", ["pad", "block"], dict(chords=[16, 18, 0], bass=[32, 35]), lead=[66, 67, 64],
          swing=(0.25, 0.4), tempo=(58, 84), kits=[40, 0, 8], lead_always=True),
    ],
    "funk": [
        K("marching funk", {"k": "x.....x...x.....", "s": "x,x,x,xxx,x,x,xx", "h": "x.x.x.x.x.x.x.x."}, "slap",
          ["stab"], dict(chords=[56, 66, 4], bass=[36, 37, 35]), lead=[56, 66, 67], tempo=(92, 120), kits=[0, 8, 16]),
    ],
    "cinematic": [
        K("brass anthem", {"f": "x.......x...x...", "x": "x"}, "root4", ["block", "pad"],
          dict(chords=[56, 60, 48], bass=[58, 43]), lead=[56, 60], tempo=(62, 110), kits=[0, 16]),
    ],
    "r&b": [
        K("gospel organ", {"k": "x.......x.x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.",
                           "c": "....x.......x..."}, "syncop", ["pad", "block"], dict(chords=[19, 16, 0], bass=[34, 35]),
          lead=[19, 66, 0], swing=(0.1, 0.25), tempo=(64, 92), kits=[0, 8], voice=0.7),
    ],
    "ambient": [
        K("organ drone", None, "sub", ["pad"], dict(chords=[19, 20, 90], bass=[19, 20]), lead=[20, 19],
          tempo=(56, 84), chord_bars=8, still=True),
    ],
    "rock": [
        K("sax rock ballad", {"k": "x.........x.....", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x.", "x": "x"},
          "root8", ["pad", "strum"], dict(chords=[16, 18, 27], bass=[34, 35]), lead=[66, 27, 67], tempo=(64, 92),
          voice=0.4),
    ],
    "pop": [
        K("sax pop ballad", {"k": "x.......x.......", "s": "....x.......x...", "h": "x.x.x.x.x.x.x.x."}, "root4",
          ["block", "pad", "arp"], dict(chords=[0, 16, 4], bass=[34, 38]), lead=[66, 64, 0], tempo=(66, 94),
          voice=0.6),
    ],
}
# a rendering of the kinds with all their counterparts alone takes these in turn
ALL_COUNTER_GENRES = [g for g in GENRES if g in KIND_TEMPLATES or g in COUNTER_TEMPLATES
                      or g in MORE_COUNTER_TEMPLATES]


def kind_variants(genre):
    """The templates the setting adds to a genre's training templates."""
    counter = KINDS in ("counter", "counter-only", "all", "all-only")
    more = MORE_COUNTER_TEMPLATES.get(genre, []) if KINDS in ("all", "all-only") else []
    return KIND_TEMPLATES.get(genre, []) + (COUNTER_TEMPLATES.get(genre, []) if counter else []) + more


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
        if rng.random() < MOOD[mood]["hold"]:  # two bars a chord: the mood's harmonic rhythm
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
    midi_file.write_smf(path, [(tick, data) for tick, _, data in ev], tpb, int(60_000_000 / tempo))


def swap_programs(path, rng, held, velocity=1.0, drums=True, vary=None):
    """Rewrites the program changes of a MIDI file in place: training never hears a held-out program; a held-out
    clip hears held-out programs of the same family where one exists. Velocities are scaled by `velocity`, and the
    drums are silenced without `drums`. `vary` (a varied training clip's (generator, drum velocity scale)) swaps
    programs for their siblings now and then and sets the drums' level against the rest."""
    siblings = {}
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
            if status in (0xFF, 0xF0, 0xF7):  # a meta event (its type byte first) or a system exclusive one
                if status == 0xFF:
                    i += 1
                n, i = midi_file.read_varlen(data, i)
                i += n
                status = 0
                continue
            kind = status & 0xF0
            if kind == 0xC0:
                if (status & 0x0F) != 9:
                    data[i] = pick_program(rng, data[i], held)
                    if vary:
                        if data[i] not in siblings:
                            siblings[data[i]] = sibling_program(vary[0], data[i])
                        data[i] = siblings[data[i]]
                i += 1
            elif kind == 0xD0:
                i += 1
            else:
                if kind == 0x90 and data[i + 1]:
                    if (status & 0x0F) == 9 and not drums:
                        data[i + 1] = 1
                    else:
                        scale = velocity * (vary[1] if vary and (status & 0x0F) == 9 else 1)
                        data[i + 1] = max(1, min(127, int(round(data[i + 1] * scale))))
                i += 2
        pos = end
    open(path, "wb").write(bytes(data))
    return {a: b for a, b in siblings.items() if a != b}


def pick_program(rng, p, held):
    if held:
        family = [q for q in HELD_PROGRAM_ORDER if q // 8 == p // 8]
        return rng.choice(family) if family and rng.random() < 0.6 else p
    if p not in HELD_PROGRAMS:
        return p
    return rng.choice([q for q in range(p // 8 * 8, p // 8 * 8 + 8) if q not in HELD_PROGRAMS])


def train_program(rng, pool, held):
    """A program from a part's pool, moved to a held-out one of its family for a held-out clip now and then."""
    return pick_program(rng, rng.choice(pool), held)


# Programs that can stand in for one another in an mma part without changing what the part is; none is held out.
SIBLINGS = [[0, 2], [16, 18], [26, 27], [38, 39], [40, 41], [56, 59], [62, 63], [66, 67], [80, 84, 87],
            [88, 90, 91, 94, 95]]


def sibling_program(vrng, p):
    group = next((g for g in SIBLINGS if p in g), None)
    if group and vrng.random() < 0.3:
        return vrng.choice([q for q in group if q != p])
    return p


def vary_drums(vrng, drums, grid):
    """A drum part with each line edited a little: a hit moved by one step, a ghost note added, an off-beat hit
    dropped. The downbeat kick, the backbeat and a four-to-the-floor kick are kept: they carry the groove."""
    beat = grid // 4
    out = {}
    for inst, pat in drums.items():
        if inst == "x" or vrng.random() < 0.4:
            out[inst] = pat
            continue
        cells = list(pat)
        floor = inst == "k" and all(cells[s] != "." for s in range(0, len(cells), beat))

        def kept(s):
            at = s % grid
            return (inst == "k" and (at == 0 or (floor and at % beat == 0))) or \
                (inst in ("s", "c") and at in (beat, 3 * beat))
        for _ in range(vrng.randint(1, 3)):
            hits = [s for s, c in enumerate(cells) if c != "." and not kept(s)]
            empty = [s for s, c in enumerate(cells) if c == "."]
            op = vrng.random()
            if op < 0.4 and hits:
                s = vrng.choice(hits)
                t = s - s % grid + (s % grid + vrng.choice([-1, 1])) % grid
                if cells[t] == ".":
                    cells[t], cells[s] = cells[s], "."
            elif op < 0.75 and empty:
                cells[vrng.choice(empty)] = ","
            else:
                off = [s for s in hits if s % beat]
                if off and sum(c != "." for c in cells) > 2:
                    cells[vrng.choice(off)] = "."
        out[inst] = "".join(cells)
    return out


def vary_template(vrng, genre, mood, v, p, variants):
    """A training clip's own playing of its template, drawn from `vrng` alone: its drum lines edited, the accents,
    swing, timing and the parts' balance varied, a program swapped for another of its family that the genre's
    training templates play, the bass or chord style now and then another of the genre's (of the same grid), and
    the tempo drawn over the genre's whole range. Returns the varied template and a note of what changed."""
    changed = []
    same_grid = [w for w in variants if w["grid"] == v["grid"]]
    if v["drums"]:
        drums = vary_drums(vrng, v["drums"], v["grid"])
        edits = sum(a != b for inst in drums for a, b in zip(drums[inst], v["drums"][inst]))
        if edits:
            changed.append("drums %d" % edits)
        v = dict(v, drums=drums)
    p["accent"] = (vrng.uniform(0.0, 0.25), vrng.uniform(-0.3, -0.05))
    p["vel_scale"] = vrng.uniform(0.9, 1.1)
    p["loose"] = vrng.uniform(0.5, 2.5)
    p["balance"] = {ch: vrng.uniform(-6, 6) for ch in (0, 1, 2, 9)}
    if genre not in ("ambient", "classical"):
        if v["swing"] != (0, 0):
            p["swing"] = min(0.45, max(0.0, p["swing"] + vrng.uniform(-0.07, 0.07)))
        elif v["grid"] == 16 and genre != "cinematic" and vrng.random() < 0.25:
            p["swing"] = vrng.uniform(0.0, 0.08)
    for part, pool in (("chord_prog", lambda w: w["progs"]["chords"]), ("bass_prog", lambda w: w["progs"]["bass"]),
                       ("lead_prog", lambda w: w["lead"])):
        q = p[part]
        if q is None or vrng.random() >= 0.35:
            continue
        # the same part's programs in the genre's training templates, of the program's own family
        kin = sorted({r for w in variants for r in pool(w) or []
                      if r // 8 == q // 8 and r != q and r not in HELD_PROGRAMS})
        if kin:
            p[part] = vrng.choice(kin)
            changed.append("%s %d>%d" % (part.split("_")[0], q, p[part]))
    if p["chord_style"] != "ostinato" and vrng.random() < 0.3:
        styles = sorted({c for w in same_grid for c in w["chords"]})
        style = vrng.choice(styles)
        if style != p["chord_style"]:
            changed.append("chords %s>%s" % (p["chord_style"], style))
            p["chord_style"] = style
    if v["bass"] is not None and vrng.random() < 0.25:
        styles = sorted({w["bass"] for w in same_grid if w["bass"] is not None})
        style = vrng.choice(styles)
        if style != v["bass"]:
            changed.append("bass %s>%s" % (v["bass"], style))
            v = dict(v, bass=style)
    if vrng.random() < 0.5:
        lo, hi = GENRE[genre]["tempo"]
        for _ in range(100):
            tempo = int(round(lo + vrng.uniform(*MOOD[mood]["tempo"]) * (hi - lo)))
            if not held_tempo(tempo):
                if tempo != p["tempo"]:
                    changed.append("tempo %d>%d" % (p["tempo"], tempo))
                p["tempo"] = tempo
                break
    return v, ",".join(changed)


# --- Parts of our own templates ---------------------------------------------------------------------------------

def part_notes(rng, v, chords, bars, bpb, mood, p):
    """Notes (start beat, beats, channel, key, velocity) of bass, chords, lead and drums."""
    notes = []
    vel_lo, vel_hi = MOOD[mood]["vel"]
    dens = p["density"]
    reg = p["register"]

    loudness = p.get("vel_scale")
    on_beat, off_beat = p.get("accent", (0.1, -0.15))  # the drums' lean on the beat and off it
    loose = 0.006 * p.get("loose", 1.0)  # how far a hit strays from the grid (s.d. in beats)

    def vel(accent=0.0):
        level = rng.uniform(vel_lo, vel_hi) * (1 + accent)
        return level * loudness if loudness else level
    swing = p["swing"]

    def at(bar, step, grid=16):  # 16th-note steps, swung; or triplet eighths (12 a bar), swung by the grid itself
        t = bar * bpb + step * bpb / grid
        if grid == 16 and step % 2 == 1:
            t += swing * 0.25
        return t + rng.gauss(0, loose)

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
        elif chord_style == "triplet":  # the 12/8 keyboard: three chords a beat, the first leant on
            for s in range(12):
                for k in tones:
                    notes.append((at(bar, s, 12), 0.28, 1, k + 12, vel(0.05 if s % 3 == 0 else -0.25)))
        elif chord_style == "shuffle":  # the boogie guitar: root and fifth, root and sixth, on swung eighths
            r = 40 + (root - 4) % 12
            for beat in range(bpb):
                top = r + (9 if beat % 2 else 7)
                for s in (3 * beat, 3 * beat + 2):
                    for k in (r, top):
                        notes.append((at(bar, s, 12), 0.3, 1, k, vel(0.05 if s % 3 == 0 else -0.1)))
        elif chord_style == "comp":  # the swing rhythm guitar: short chords on every beat, 2 and 4 leant on
            for beat in range(bpb):
                for j, k in enumerate(tones):
                    notes.append((at(bar, 4 * beat) + j * 0.01, 0.3, 1, k + 12, vel(0.05 if beat % 2 else -0.15)))
        elif chord_style == "dubstab":  # one chord stab a bar and its echoes a dotted eighth apart, dying away
            first = rng.choice([2, 3, 6]) if bar % 4 == 0 or "dubstep" not in p else p["dubstep"]
            p["dubstep"] = first
            for j, s in enumerate(range(first, 16, 3)):
                for k in tones:
                    notes.append((at(bar, s), 0.2, 1, k + 12, vel(-0.1) * 0.62 ** j))
        elif chord_style == "gate":  # the chord cut into sixteenths by a gate
            for s, c in enumerate("xx.x.xx.x.xx.x.x"):
                if c == "x":
                    for k in tones:
                        notes.append((at(bar, s), 0.16, 1, k + 12, vel(0.05 if s % 4 == 0 else -0.15)))
        elif chord_style == "travis":  # fingerpicking: the thumb on the beats a string apart, treble notes between
            for beat in range(bpb):
                notes.append((bar * bpb + beat, 0.9, 1, tones[0] - 12 if beat % 2 == 0 else tones[-1] - 12,
                              vel(0.05)))
                notes.append((at(bar, 4 * beat + 2), 0.45, 1, tones[(beat + 1) % len(tones)] + 12, vel(-0.15)))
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
        elif style == "alt":  # root and fifth in turn, the country and folk bass
            for beat in range(bpb):
                notes.append((bar * bpb + beat, 0.8, 2, b + (7 if beat % 2 else 0), vel(0.05 if beat % 2 == 0 else -0.1)))
        elif style == "octave":  # the disco bass
            for s in range(0, 16, 2):
                notes.append((at(bar, s), 0.35, 2, b + (12 if s % 4 == 2 else 0), vel()))
        elif style == "roll16":  # the techno bass: every sixteenth but the kick's, the last of each beat an octave up
            for s in range(16):
                if s % 4:
                    notes.append((at(bar, s), 0.18, 2, b + (12 if s % 4 == 3 and rng.random() < 0.4 else 0),
                                  vel(0.05 if s % 4 == 2 else -0.1)))
        elif style == "boogie":  # the shuffle bass up and down the chord on swung eighths
            walk = [0, 4, 7, 9, 10, 9, 7, 4]
            for j, s in enumerate(t for beat in range(bpb) for t in (3 * beat, 3 * beat + 2)):
                notes.append((at(bar, s, 12), 0.3, 2, b + walk[j % 8], vel(0.05 if j % 2 == 0 else -0.1)))
        elif style == "ebm":  # the sequenced eighths of EBM, root and octave with a fifth
            walk = [0, 0, 12, 0, 0, 12, 0, 7]
            for j, s in enumerate(range(0, 16, 2)):
                notes.append((at(bar, s), 0.2, 2, b + walk[j], vel(0.1 if j % 2 == 0 else -0.05)))
        elif style == "dub":  # a long sub note on the one and a shorter one after the half bar
            low = b - 12 if b >= 36 else b
            notes.append((bar * bpb, bpb * 0.4, 2, low, vel(0.1)))
            notes.append((at(bar, 10), bpb * 0.25, 2, low + (7 if bar % 2 else 0), vel()))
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
                grid = v["grid"]
                beat = grid // 4
                steps = len(pat)
                offset = (bar % (steps // grid)) * grid
                for s in range(grid):
                    c = pat[offset + s]
                    if c == ".":
                        continue
                    if inst == "h" and dens < 0.3 and s % beat != 0:
                        continue  # a calm hat plays quarters only
                    key = DR[c] if c in DR and c not in ("x",) and inst in ("h", "s") and c != inst else DR[inst]
                    accent = on_beat if s % beat == 0 else off_beat
                    if c == ",":  # a ghost note
                        accent = -0.55
                    notes.append((at(bar, s, grid), 0.1, 9, key, vel(accent)))
                    if inst == "h" and grid == 16 and dens > 0.9 and s % 2 == 0 and pat[offset + (s + 1) % 16] == "." \
                            and rng.random() < 0.3:
                        notes.append((at(bar, s + 1), 0.1, 9, DR["h"], vel(-0.3)))
    return mood_playing(rng, notes, mood, bars, bpb)


def mood_playing(rng, notes, mood, bars, bpb):
    """How the mood plays the parts: notes held short or long against their written length, and the kit brushed
    (a side stick for the snare, quieter, hats on quarters only) or driven (a kick on every beat, a crash every
    second bar)."""
    m = MOOD[mood]
    out = []
    for start, length, ch, key, vel in notes:
        if ch != 9:
            out.append((start, max(0.06, length * m["artic"]), ch, key, vel))
        elif m["drums"] == "soft":
            if key in (42, 46, 51) and abs(start - round(start)) > 0.05:
                continue
            out.append((start, length, ch, 37 if key in (38, 39) else key, vel * 0.7))
        else:
            out.append((start, length, ch, key, vel))
    if m["drums"] == "drive" and any(n[2] == 9 for n in notes):
        for bar in range(bars):
            for beat in range(bpb):
                out.append((bar * bpb + beat, 0.1, 9, 36, rng.uniform(100, 120)))
            if bar % 2 == 0:
                out.append((bar * bpb, 1.0, 9, 49, rng.uniform(95, 115)))
    return out


def template_midi(rng, genre, v, mood, p, seconds, path):
    bpb = 4
    bars = int(seconds * p["tempo"] / 60 / bpb) + 2
    chords = progression(rng, genre, mood, bars)
    if v.get("row") == "minor blues":
        chords = [BLUES["minor"][i % 12] for i in range(bars)]
    if v.get("chord_bars"):  # a long loop: each chord held for bars on end
        chords = [chords[i - i % v["chord_bars"]] for i in range(bars)]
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
    if v["kits"]:
        kit = rng.choice(v["kits"])
    transpose = p["key"]
    notes = [(s, l, c, k + (transpose if c != 9 else 0), vv) for s, l, c, k, vv in notes]
    # the lead sits a little under the accompaniment's level, the strings under the rest
    volumes = {0: int(80 + 20 * p["density"]), 1: 100, 2: 105, 3: 70, 9: 100}
    for ch, db in p.get("balance", {}).items():  # a varied clip's own mix of the parts
        volumes[ch] = max(20, min(127, int(round(volumes[ch] * 10 ** (db / 40)))))
    smf(notes, programs, path, p["tempo"], volumes)
    return kit, chords


# --- mma --------------------------------------------------------------------------------------------------------

_GROOVES = {}


def grooves(style):
    if style not in _GROOVES:
        text = open(os.path.join(MMA_ROOT if "/" in style else MMA_LIB, style + ".mma"), errors="replace").read()
        names = re.findall(r"^\s*DefGroove\s+(\S+)", text, re.M)
        names = [n for n in names if not re.search(r"intro|end|fill|break", n, re.I)]
        if style.startswith("pflib/"):  # that library names its fills "…FA", "…FB" and its endings "…E"
            names = [n for n in names if not re.search(r"(F[AB]|E)$", n)]
        t = re.search(r"^\s*Time\s+(\d+)", text, re.M)
        _GROOVES[style] = (names, int(t.group(1)) if t else 4)
    return _GROOVES[style]


def mma_midi(rng, genre, style, mood, p, seconds, path, vrng=None):
    names, bpb = grooves(style)
    if not names:
        raise RuntimeError("no grooves in " + style)
    # plain grooves for sparse moods, the fuller ones ("Sus", "Plus") for dense ones
    plain = [n for n in names if not re.search(r"sus|plus|full|1$|2$", n, re.I)] or names
    full = [n for n in names if n not in plain] or names
    groove = rng.choice(full if p["density"] > 0.6 else plain)
    switch = None
    if vrng is not None:  # a varied clip may take any of the style's grooves, and change groove now and then
        if vrng.random() < 0.35:
            groove = vrng.choice(names)
        if len(names) > 1 and vrng.random() < 0.4:
            switch = (vrng.choice([4, 8]), [n for n in names if n != groove], vrng)
        p["varied"] = "groove %s" % groove + (", another every %d bars" % switch[0] if switch else "")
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
    if "/" in style:  # a library other than mma's own: read it first, since its groove names may repeat others'
        lines.insert(1, "Use " + style)
    c = dyn[p["contour"]]
    for i, ch in enumerate(chords):
        if c and i == 1:
            lines.append("Cresc %s %s %d" % (c[0], c[1], max(2, bars // 2)))
        if c and p["contour"] == "swell" and i == bars // 2:
            lines.append("Decresc %s %d" % (start, max(2, bars - i)))
        if switch and i and i % switch[0] == 0:
            lines.append("Groove " + (switch[2].choice(switch[1]) if switch[2].random() < 0.5 else groove))
        lines.append(ch)
    # mma varies its playing at random; seeded from the clip's own script, a seed's clip is the same every time
    lines.insert(0, "RndSeed %d" % zlib.crc32("\n".join(lines).encode()))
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


def contour(kind, n, rng, phrase):
    """The level over a clip: within every phrase (`phrase` seconds, a few bars) and a little over the whole clip,
    so that a 10 s window shows the mood's rise, fall or swell."""
    t = np.linspace(0, 1, n)
    f = (np.arange(n) / RATE / phrase) % 1.0  # where in its phrase each sample is
    if kind == "rise":
        db = -rng.uniform(6, 12) * (1 - f) - rng.uniform(3, 8) * (1 - t)
    elif kind == "fade":
        db = -rng.uniform(3, 7) * f - rng.uniform(4, 10) * t
    elif kind == "swell":
        db = -rng.uniform(5, 10) * (1 - np.sin(np.pi * f))
    elif kind == "pulse":
        db = -rng.uniform(3, 8) * (0.5 + 0.5 * np.cos(2 * np.pi * f * rng.choice([2, 4])))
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


# --- Mood layers ------------------------------------------------------------------------------------------------
# Every clip also carries its mood in a part of its own played over the genre's arrangement, so that a single 10 s
# window shows the mood as plainly as the style: figures written for the mood (its rhythm, articulation, register
# and instruments), three for each mood, of which the last is held out. Each figure gives its notes on channels 4 to
# 6 and percussion on channel 9, with a pool of General MIDI programs for each channel.
MAJOR_SCALE = [0, 2, 4, 5, 7, 9, 11]
MINOR_SCALE = [0, 2, 3, 5, 7, 8, 10]
LAYER_FIGURES = {
    "happy": ["bounce", "skip", "stabs"],
    "sad": ["lament", "lone piano", "reed"],
    "calm": ["still pad", "flute", "hymn", "soft keys"],
    "energetic": ["drive", "chug", "sequence"],
    "dark": ["drone", "cluster", "toll"],
    "tense": ["ostinato", "pulse", "tremolo"],
    "romantic": ["strings", "rolled piano", "sax"],
    "epic": ["brass", "choir", "anthem", "horns"],
    "dreamy": ["celesta", "vibes", "harp"],
}
LAYER_PROGRAMS = {
    "bounce": {4: [45, 12, 13, 11]}, "skip": {4: [78, 72, 9, 79]}, "stabs": {4: [61, 56, 62], 5: [9, 10]},
    "lament": {4: [42, 40, 41, 43], 5: [0, 1]}, "lone piano": {4: [0, 1, 2]}, "reed": {4: [68, 69, 71],
                                                                                        5: [48, 49, 50]},
    "still pad": {4: [89, 88, 92, 95], 5: [24, 26, 46]}, "flute": {4: [73, 75, 74], 5: [46, 24]},
    "soft keys": {4: [4, 5], 5: [32, 33]}, "hymn": {4: [16, 19, 4, 11, 0], 5: [32, 43, 33]},
    "drive": {4: [38, 39, 81, 87]}, "chug": {4: [30, 29, 31]}, "sequence": {4: [80, 81, 84]},
    "drone": {4: [43, 89, 48], 5: [0, 1]}, "cluster": {4: [48, 49, 50], 5: [58, 57]}, "toll": {4: [14, 47, 112],
                                                                                                5: [43, 42]},
    "ostinato": {4: [48, 45, 44, 40], 5: [49, 48, 40, 44]}, "pulse": {4: [38, 39, 33], 5: [49, 50, 52]},
    "tremolo": {4: [44, 48], 5: [47], 6: [43]},
    "strings": {4: [48, 49, 40], 5: [48, 49, 50]}, "rolled piano": {4: [0, 1], 5: [40, 41, 110]},
    "sax": {4: [65, 66, 64], 5: [48, 49, 50]},
    "brass": {4: [57, 58, 60], 5: [48, 49], 6: [47]}, "choir": {4: [52, 53, 54], 5: [43, 32]},
    "horns": {4: [60, 61, 59], 5: [48, 44], 6: [47]}, "anthem": {4: [48, 61, 56, 60, 49], 5: [44, 48, 50], 6: [47]},
    "celesta": {4: [8, 10, 9], 5: [94, 91, 88]}, "vibes": {4: [11, 12], 5: [94, 92, 95]}, "harp": {4: [46],
                                                                                                  5: [91, 52]},
}


def layer_figure(rng, mood, held):
    figures = LAYER_FIGURES[mood]
    return figures[-1] if held else rng.choice(figures[:-1])


def layer_notes(rng, figure, chords, bars, bpb, p):
    """The mood layer's notes (start beat, beats, channel, key, velocity) in C, before the key's transposition."""
    notes = []
    v_lo, v_hi = MOOD[p["mood"]]["vel"]
    scale = MINOR_SCALE if p["minor"] else MAJOR_SCALE

    def add(t, length, ch, key, accent=0.0):
        vel = rng.uniform(v_lo, v_hi) * (1 + accent)
        notes.append((max(0.0, t + rng.gauss(0, 0.005)), length, ch, key, vel))

    def tones(bar, base, seventh=False):
        root, ivs = chord_notes(chords[bar])
        r = base + (root - base) % 12
        ivs = list(ivs)
        if seventh and len(ivs) == 3:  # a major triad takes its major seventh, a minor one its minor seventh
            ivs.append(11 if ivs[1] == 4 else 10)
        return [r + i for i in ivs]

    def step(key, base, span, direction):
        """The next note of a line: a step or two along the scale, kept inside base .. base + span."""
        deg = [base + 12 * o + s for o in range(-1, 3) for s in scale]
        here = min(range(len(deg)), key=lambda i: abs(deg[i] - key))
        nxt = deg[max(0, min(len(deg) - 1, here + direction * rng.choice([1, 1, 2])))]
        if nxt < base or nxt > base + span:
            nxt = deg[max(0, min(len(deg) - 1, here - direction))]
        return nxt

    line = 72
    for bar in range(bars):
        t0 = bar * bpb
        eighths = bpb * 2
        if figure == "bounce":
            seq = tones(bar, 67) + [tones(bar, 67)[0] + 12]
            for e in range(eighths):
                if e % 2 == 0 or rng.random() < 0.7:
                    add(t0 + e * 0.5, 0.18, 4, seq[(e + bar) % len(seq)], 0.1 if e % 2 == 0 else -0.1)
                add(t0 + e * 0.5, 0.1, 9, 54, -0.2 if e % 2 else 0.0)
            for beat in range(1, bpb, 2):
                add(t0 + beat, 0.1, 9, 39, 0.1)
        elif figure == "skip":
            for beat in range(bpb):
                line = step(line, 74, 14, rng.choice([1, 1, -1]))
                add(t0 + beat, 0.45, 4, line, 0.1)
                line = step(line, 74, 14, rng.choice([1, -1]))
                add(t0 + beat + 0.75, 0.2, 4, line, -0.1)
                add(t0 + beat + 0.5, 0.1, 9, 70, -0.3)
                if beat % 2 == 1:
                    add(t0 + beat, 0.1, 9, 39, 0.1)
        elif figure == "stabs":
            for s, c in enumerate("x..x..x...x.x..."[:bpb * 4]):
                if c == "x":
                    for k in tones(bar, 60):
                        add(t0 + s / 4, 0.2, 4, k, 0.15)
                    add(t0 + s / 4, 0.3, 5, tones(bar, 60)[-1] + 24, -0.1)
            for beat in range(bpb):
                add(t0 + beat + 0.5, 0.1, 9, 54, -0.1)
        elif figure == "drive":
            for s in range(bpb * 4):
                add(t0 + s / 4, 0.2, 4, tones(bar, 36)[0] + (12 if s % 8 == 6 else 0), 0.15 if s % 4 == 0 else -0.05)
                add(t0 + s / 4, 0.08, 9, 42, 0.0 if s % 2 == 0 else -0.25)
            for beat in range(bpb):
                add(t0 + beat, 0.1, 9, 36, 0.2)
                if beat % 2 == 1:
                    add(t0 + beat, 0.1, 9, 38, 0.15)
            add(t0, 1.0, 9, 49, 0.15)
        elif figure == "chug":
            for e in range(eighths):
                for k in (0, 7, 12):
                    add(t0 + e * 0.5, 0.18, 4, tones(bar, 40)[0] + k, 0.15 if e % 2 == 0 else 0.0)
                add(t0 + e * 0.5, 0.1, 9, 51, -0.1)
                if e % 4 in (0, 1):
                    add(t0 + e * 0.5, 0.1, 9, 36, 0.15)
            for beat in range(1, bpb, 2):
                add(t0 + beat, 0.1, 9, 38, 0.2)
            if bar % 2 == 0:
                add(t0, 1.0, 9, 49, 0.15)
        elif figure == "sequence":
            ch = tones(bar, 60)
            seq = ch + [k + 12 for k in ch] + [ch[0] + 24] + [k + 12 for k in reversed(ch)]
            for s in range(bpb * 4):
                add(t0 + s / 4, 0.2, 4, seq[s % len(seq)], 0.1 if s % 4 == 0 else -0.05)
            for beat in range(bpb):
                add(t0 + beat, 0.1, 9, 36, 0.2)
                add(t0 + beat + 0.5, 0.15, 9, 46, -0.1)
            if bar % 4 == 3:
                for s in range(4):
                    add(t0 + bpb - 1 + s / 4, 0.1, 9, 38, -0.2 + 0.1 * s)
            if bar % 4 == 0:
                add(t0, 1.0, 9, 57, 0.15)
        elif figure == "lament":
            for half in range(0, bpb, 2):
                line = step(line, 55, 17, -1 if rng.random() < 0.7 else 1)
                add(t0 + half, min(2, bpb - half) * 1.02, 4, line)
            add(t0, bpb, 5, tones(bar, 48)[0] - 12, -0.3)
            for k in tones(bar, 55):
                add(t0, bpb, 5, k, -0.35)
        elif figure == "lone piano":
            add(t0, bpb, 4, tones(bar, 36)[0], -0.1)
            for k in tones(bar, 55)[1:]:
                add(t0 + 1, bpb - 1, 4, k, -0.35)
            beat = 0.0
            while beat < bpb:
                length = rng.choice([1, 2, 2, 3])
                if rng.random() < 0.75:
                    line = step(line, 64, 15, -1 if rng.random() < 0.65 else 1)
                    add(t0 + beat, length * 1.0, 4, line)
                beat += length
        elif figure == "reed":
            for half in range(0, bpb, 2):
                line = step(line, 62, 14, -1 if rng.random() < 0.7 else 1)
                add(t0 + half, min(2, bpb - half) * 1.02, 4, line)
            if bar % 2 == 0:
                for k in tones(bar, 48):
                    add(t0, 2 * bpb, 5, k, -0.3)
        elif figure == "still pad":
            if bar % 2 == 0:
                for k in tones(bar, 55, True):
                    add(t0, 2 * bpb, 4, k, -0.2)
            for beat in (0, 2):
                if beat < bpb:
                    add(t0 + beat, 1.6, 5, rng.choice(tones(bar, 60)), -0.2)
        elif figure == "flute":
            beat = 0.0
            while beat < bpb:
                length = rng.choice([2, 3, 4])
                add(t0 + beat, min(length, bpb - beat), 4, rng.choice(tones(bar, 70)), -0.1)
                beat += length
            for beat in range(0, bpb, 2):
                add(t0 + beat, 2.0, 5, tones(bar, 55)[(beat // 2 + bar) % 3], -0.2)
        elif figure == "soft keys":
            for k in tones(bar, 55, True):
                add(t0, bpb * 0.98, 4, k, -0.2)
            add(t0, bpb * 0.98, 5, tones(bar, 36)[0], -0.2)
            for beat in range(bpb):
                add(t0 + beat, 0.1, 9, 70, -0.4)
        elif figure == "hymn":  # slow held chords, a top voice moving by steps in half notes, a soft shaker
            for k in tones(bar, 55, rng.random() < 0.5):
                add(t0, bpb * 0.98, 4, k, -0.25)
            for half in range(0, bpb, 2):
                line = step(line, 67, 12, rng.choice([1, -1, -1]))
                add(t0 + half, 2.0, 4, line, -0.15)
                add(t0 + half, 1.9, 5, tones(bar, 36)[0] + (7 if half else 0), -0.2)
            for beat in range(1, bpb, 2):
                add(t0 + beat, 0.1, 9, 70, -0.45)
        elif figure == "drone":
            r = tones(bar, 28)[0]
            add(t0, bpb, 4, r)
            add(t0, bpb, 4, r + 7, -0.1)
            if bar % 2 == 0:
                add(t0, 2.0, 5, tones(bar, 24)[0], 0.1)
                add(t0, 0.5, 9, rng.choice([41, 43]), 0.0)
        elif figure == "cluster":
            r = tones(bar, 36)[0]
            for k in (r, r + 1, r + 7):
                add(t0, bpb, 4, k, -0.1)
            if bar % 2 == 0:
                add(t0, 2 * bpb * 0.95, 5, tones(bar, 28)[0], 0.0)
        elif figure == "toll":
            add(t0, 1.5, 4, tones(bar, 36)[0], 0.1)
            add(t0, bpb, 5, tones(bar, 28)[0], -0.1)
        elif figure == "ostinato":
            r = tones(bar, 48)[0]
            for s in range(bpb * 4):
                add(t0 + s / 4, 0.18, 4, r + (1 if s % 4 == 2 else 0) + (12 if s % 8 == 7 else 0),
                    0.1 if s % 4 == 0 else -0.1)
                add(t0 + s / 4, 0.06, 9, 42, -0.35 if s % 4 else -0.2)
            add(t0, bpb, 5, r + 24, -0.25)
            add(t0, bpb, 5, r + 25, -0.25)
        elif figure == "pulse":
            r = tones(bar, 30)[0]
            for e in range(eighths):
                add(t0 + e * 0.5, 0.3, 4, r, 0.1 if e % 2 == 0 else -0.1)
                add(t0 + e * 0.5, 0.08, 9, 76 if e % 2 == 0 else 77, -0.2)
            add(t0, bpb, 5, r + 30, -0.2)
            add(t0, bpb, 5, r + 36, -0.25)
        elif figure == "tremolo":
            r = tones(bar, 55)[0]
            for k in (r, r + 1, r + 6):
                add(t0, bpb, 4, k, -0.15)
            for e in range(eighths):
                add(t0 + e * 0.5, 0.4, 6, tones(bar, 24)[0], -0.1 if e % 2 == 0 else -0.25)
            if bar % 2 == 1:
                for s in range(bpb * 4):
                    add(t0 + s / 4, 0.25, 5, tones(bar, 36)[0], -0.5 + 0.6 * s / (bpb * 4))
        elif figure == "strings":
            for half in range(0, bpb, 2):
                line = step(line, 67, 14, rng.choice([1, -1]))
                add(t0 + half, min(2, bpb - half) * 1.02, 4, line, -0.05)
            for k in tones(bar, 55, True):
                add(t0, bpb * 1.0, 5, k, -0.25)
        elif figure == "rolled piano":
            ch = tones(bar, 48, True)
            seq = ch + [k + 12 for k in ch]
            for e in range(eighths):
                add(t0 + e * 0.5, 1.5, 4, seq[e % len(seq)], -0.15 if e else 0.0)
            for half in range(0, bpb, 2):
                line = step(line, 72, 12, rng.choice([1, -1]))
                add(t0 + half, min(2, bpb - half) * 1.02, 5, line, -0.05)
        elif figure == "sax":
            beat = 0.0
            while beat < bpb:
                length = rng.choice([1, 1.5, 2, 2])
                line = step(line, 62, 12, rng.choice([1, -1]))
                add(t0 + beat, min(length, bpb - beat) * 1.02, 4, line)
                beat += length
            for k in tones(bar, 55, True):
                add(t0, bpb * 0.98, 5, k, -0.25)
        elif figure == "brass":
            r = tones(bar, 36)[0]
            for k in (r, r + 7, r + 12):
                add(t0, bpb * 0.98, 4, k, 0.1)
            for k in tones(bar, 72):
                add(t0, bpb * 0.98, 5, k, -0.05)
            for beat in range(0, bpb, 2):
                add(t0 + beat, 0.5, 6, tones(bar, 36)[0], 0.15)
            add(t0, 0.2, 9, 35, 0.2)
            if bar % 4 == 0:
                add(t0, 1.0, 9, 49, 0.2)
        elif figure == "choir":
            r = tones(bar, 48)[0]
            for k in (r, r + 7, r + 12 + (3 if p["minor"] else 4), r + 19):
                add(t0, bpb * 0.98, 4, k, -0.05)
            add(t0, bpb * 0.98, 5, tones(bar, 24)[0], 0.05)
            for s, c in enumerate("x..x..x.x...x.x."[:bpb * 4]):
                if c == "x":
                    add(t0 + s / 4, 0.3, 9, 41 if s % 8 == 0 else 43 if s % 2 == 0 else 45, 0.2 if s == 0 else 0.0)
        elif figure == "horns":
            beat = 0.0
            while beat < bpb:
                length = rng.choice([1, 2, 2])
                line = step(line, 55, 12, rng.choice([1, 1, -1]))
                for k in (line, line + 12):
                    add(t0 + beat, min(length, bpb - beat), 4, k, 0.1)
                beat += length
            r = tones(bar, 48)[0]
            for e in range(eighths):
                add(t0 + e * 0.5, 0.3, 5, r + (7 if e % 2 else 0), -0.05)
            if bar % 4 == 3:
                for s in range(bpb * 4):
                    add(t0 + s / 4, 0.25, 6, tones(bar, 36)[0], -0.4 + 0.7 * s / (bpb * 4))
        elif figure == "anthem":  # a wide rising line in octaves over eighth strings, timpani and a tom ostinato
            beat = 0.0
            while beat < bpb:
                length = rng.choice([2, 2, 4])
                line = step(line, 55, 19, rng.choice([1, 1, 1, -1]))
                for k in (line - 12, line, line + 12):
                    add(t0 + beat, min(length, bpb - beat), 4, k, 0.1 + 0.05 * (bar % 4))
                beat += length
            r = tones(bar, 36)[0]
            for e in range(eighths):
                add(t0 + e * 0.5, 0.3, 5, r + (12 if e % 2 else 0), 0.0 if e % 2 == 0 else -0.1)
            for beat in range(0, bpb, 2):
                add(t0 + beat, 0.6, 6, r, 0.2)
            for s, c in enumerate("x.xx..x.x.xx..x."[:bpb * 4]):
                if c == "x":
                    add(t0 + s / 4, 0.3, 9, 41 if s % 8 == 0 else 45 if s % 4 == 2 else 43, 0.25 if s == 0 else 0.05)
            if bar % 4 == 0:
                add(t0, 1.0, 9, 49, 0.25)
            if bar % 4 == 3:
                for s in range(8, bpb * 4):
                    add(t0 + s / 4, 0.1, 9, 38, -0.4 + 0.08 * (s - 8))
        elif figure == "celesta":
            ch = tones(bar, 79, True)
            for e in range(eighths):
                add(t0 + e * 0.5, 1.5, 4, (ch + [ch[1] + 12])[e % (len(ch) + 1)], -0.1)
            if bar % 2 == 0:
                for k in tones(bar, 67, True):
                    add(t0, 2 * bpb, 5, k, -0.3)
        elif figure == "vibes":
            ch = tones(bar, 72, True)
            for beat in range(bpb):
                add(t0 + beat, 2.0, 4, ch[(beat + bar) % len(ch)], -0.1)
            if bar % 2 == 0:
                for k in tones(bar, 67):
                    add(t0, 2 * bpb, 5, k, -0.3)
        elif figure == "harp":
            ch = tones(bar, 60, True)
            seq = ch + [k + 12 for k in ch] + [k + 24 for k in ch]
            for s in range(min(len(seq), bpb * 4)):
                add(t0 + s / 4, 1.0, 4, seq[s], -0.15 + 0.02 * s)
            if bar % 2 == 0:
                for k in tones(bar, 72):
                    add(t0, 2 * bpb, 5, k, -0.3)
    return notes


def render_layer(rng, figure, chords, bpb, p, held, seconds, tmp):
    """The mood layer as audio at the clip's tempo and key."""
    bars = min(len(chords), int(seconds * p["tempo"] / 60 / bpb) + 2)
    notes = layer_notes(rng, figure, chords, bars, bpb, p)
    notes = [(s, l, c, k + (p["key"] if c != 9 else 0), v) for s, l, c, k, v in notes]
    programs = {ch: train_program(rng, pool, held) for ch, pool in LAYER_PROGRAMS[figure].items()}
    programs[9] = 0
    path = os.path.join(tmp, "layer.mid")
    smf(notes, programs, path, p["tempo"])
    return render_midi(path, kit=48 if p["mood"] == "epic" else None, room=rng.random() < 0.5)


# --- One clip ---------------------------------------------------------------------------------------------------

def params(rng, genre, mood, held, source_tempo):
    m = MOOD[mood]
    lo, hi = source_tempo or GENRE[genre]["tempo"]
    for _ in range(100):
        f = rng.uniform(*m["tempo"])
        tempo = int(round(lo + f * (hi - lo)))
        if held and rng.random() < 0.6:  # held-out clips mostly in the held-out bands where the genre reaches them
            bands = [(a, b) for a, b in HELD_TEMPI if a < hi and b > lo]
            if bands:  # the band nearest the mood's own tempo
                a, b = min(bands, key=lambda band: abs((band[0] + band[1]) / 2 - tempo))
                tempo = rng.randrange(max(a, lo), min(b, hi + 1))
        if held or not held_tempo(tempo):
            break
    return dict(tempo=tempo, density=rng.uniform(*m["density"]), register=rng.randint(*m["reg"]),
                contour=rng.choice(m["contour"]), key=rng.randint(-5, 6), minor=m["chords"] in MINORISH or mood == "sad",
                swing=0.0, room=rng.uniform(*m["room"]), mood=mood,
                drumless=mood in ("calm", "dreamy", "sad", "romantic") and rng.random() < 0.3)


def make_clip(job):
    index, split, seed = job
    held = split == "held"
    rng = random.Random(seed * 1_000_003 + index * 7919 + (1 if held else 0))
    kinds_only = KINDS in ("only", "counter-only", "all-only") and not held
    extra_only = EXTRA_ONLY and not held
    turns = {"counter-only": COUNTER_GENRES, "all-only": ALL_COUNTER_GENRES}.get(KINDS, KIND_GENRES)
    genre = EXTRA_GENRES[index % len(EXTRA_GENRES)] if extra_only else turns[index % len(turns)] if kinds_only \
        else GENRES[index % len(GENRES)]
    mood = rng.choice(GENRE[genre]["moods"])
    seconds = rng.uniform(30, 60)
    trained_styles, held_styles = MMA.get(genre, ([], []))
    styles = held_styles if held else trained_styles
    if MORE_STYLES and not held:
        styles = styles + MORE_MMA.get(genre, [])
    variants = TEMPLATES.get(genre, [])
    variants = variants[-1:] if held and len(variants) > 1 else variants[:-1] if len(variants) > 1 else variants
    if not held and genre in TRAIN_TEMPLATES:
        variants = variants + TRAIN_TEMPLATES[genre]
    if KINDS in ("1", "counter", "all") and not held:
        variants = variants + kind_variants(genre)
    if kinds_only:
        styles, variants = [], kind_variants(genre)
    if extra_only:
        styles, variants = EXTRA_MMA[genre], []
    mma_share = 0.6 if genre not in ("funk", "reggae", "electronic") else 0.25
    if not held and genre in TRAIN_TEMPLATES and not TEMPLATES.get(genre):
        mma_share = 0.7
    if MORE_STYLES and not held and genre in MORE_MMA:
        if genre == "electronic":
            mma_share = 0.4
        elif genre not in MMA:  # genres made of templates alone before: the grooves only join them
            mma_share = 0.25
    use_mma = styles and (not variants or rng.random() < mma_share)
    vrng = random.Random(seed * 1_000_003 + index * 7919 + VARY_SALT) if VARY and not held else None
    varied = None
    voice_share = GENRE[genre]["voice"]
    with tempfile.TemporaryDirectory() as tmp:
        mid = os.path.join(tmp, "a.mid")
        if use_mma:
            style = rng.choice(styles)
            p = params(rng, genre, mood, held, None)
            if style.startswith("zoom/"):
                p["drumless"] = False
            chords, bpb = mma_midi(rng, genre, style, mood, p, seconds + 2, mid, vrng)
            # the mood's loudness of playing, and no drums at all in some quiet clips
            vel = sum(MOOD[mood]["vel"]) / 2 / 85.0
            swapped = swap_programs(mid, rng, held, velocity=vel, drums=not p["drumless"],
                                    vary=(vrng, vrng.uniform(0.8, 1.15)) if vrng else None)
            if vrng:
                varied = ",".join([p["varied"]] + ["program %d>%d" % ab for ab in sorted(swapped.items())])
            source = "mma:" + style
            x = render_midi(mid, room=rng.random() < 0.5)
        else:
            v = rng.choice(variants)
            p = params(rng, genre, mood, held, v["tempo"])
            p["swing"] = rng.uniform(*v["swing"])
            p["chord_style"] = rng.choice(v["chords"])
            if mood == "tense" and rng.random() < 0.5 and not v.get("still"):
                p["chord_style"] = "ostinato"
            if p["drumless"]:
                v = dict(v, drums=None)
            pool = v["progs"]
            p["chord_prog"] = train_program(rng, pool["chords"], held)
            p["bass_prog"] = train_program(rng, pool["bass"], held) if pool["bass"] else None
            p["lead_prog"] = train_program(rng, v["lead"], held) if v["lead"] and (rng.random() < 0.3 + 0.6 * p[
                "density"] or v.get("lead_always")) else None
            p["basspat"] = rng.choice(["x.....x...x.....", "x..x..x...x..5..", "x.......x.o.....", "x.x...x.....5.o."])
            if genre == "ambient" or genre == "classical":
                p["swing"] = 0
            source = "template:%s:%s" % (genre, v["name"])
            voice_share = v.get("voice", voice_share)
            if vrng:
                v, varied = vary_template(vrng, genre, mood, v, p, variants)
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
            bpb = 4
        # the mood's own part over the arrangement
        layer = None
        if held or not NO_LAYER or rng.random() >= NO_LAYER:
            figure = layer_figure(rng, mood, held)
            layer = render_layer(rng, figure, chords, bpb, p, held, seconds + 2, tmp)
            source += ":" + figure
        else:
            source += ":no layer"
    n = int(seconds * RATE)
    if len(x) < n:
        x = np.concatenate([x, np.zeros(n - len(x), np.float32)])
    x = x[:n].astype(np.float64)
    rms = lambda a: np.sqrt(np.mean(a ** 2)) + 1e-9  # noqa: E731
    if layer is not None:
        layer = np.concatenate([layer, np.zeros(max(0, n - len(layer)), np.float32)])[:n].astype(np.float64)
        x = x + layer * (rms(x) / rms(layer)) * 10 ** (rng.uniform(*MOOD[mood]["layer"]) / 20)
    if voice_share and rng.random() < voice_share:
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
    bar_s = bpb * 60.0 / p["tempo"]
    x = x * contour(p["contour"], n, rng, bar_s * (4 if 4 * bar_s <= 8 else 2))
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
    if varied is not None:
        meta["varied"] = varied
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
