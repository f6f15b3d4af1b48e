# Trains the music model on the clips make_music_data.py wrote, judges it on the held-out files through the
# program's own windows, and writes the five files the program reads (models/music.md): music.onnx,
# music_melfb.f32, music_labels.json, music_text_bank.json and music_text_bank.f32.
#
#   train_music.py DATA_DIR[,DATA_DIR...] OUT_DIR [EPOCHS] [SEED]     (Debian's /usr/bin/python3, python3-torch)
#
# Every DATA_DIR holds a training run of make_music_data.py (each with its own seed); the first also holds the
# held-out files (MUSIC_HELD names another folder's instead).
# Training hears any 10 s window of a training clip (its spectrogram is kept whole), with random level and tilt, a
# padded tail now and then (the program pads a file's short last window with silence) and masked bands and moments;
# with augmentation on (MUSIC_AUGMENT=1, the default) also a small change of tempo and of pitch and brightness (the
# window stretched along time, the bands shifted) and a second band and time mask, and with MUSIC_MIXED a share of
# windows mixed with one of another clip of the same genre (the moods shared in the target as the energies are).
# MUSIC_BLEND mixes a share of windows with one of any other clip, genre and mood both shared in the target (a
# network taught that a window may be partly another style is less sure of styles it never heard);
# MUSIC_ENVELOPE gives each window a random smooth curve over the bands of up to that many dB (unheard programs and
# kits change the timbre, which a level and a tilt alone do not reach).
# MUSIC_WIDTH scales the network's channels (1 is the first model's size).
# MUSIC_AUX trains extra heads on the embedding that predict how each clip was made (its tempo, density, level
# contour, whether a voice sings, the mood layer's figure, a Hydrogen kit, and with "style" its fine source style;
# "unstyle" hides the source style from a head that learns to tell it among its genre's):
# "1" the default facts and weights, or NAME:WEIGHT,... of its own. The heads only shape the embedding during
# training: the saved network and music.onnx are those of a network trained without them (outputs genre, mood and
# embedding alone), so the program's loader and merge_music.py read them as any other.
import collections, json, os, random, sys, time

import numpy as np
import scipy.io.wavfile
import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import music_frontend as fe  # noqa: E402

SEED = 36
EMBEDDING = 128
SILENT = float(np.log(1e-6))  # the front end's value of a silent band
SYNONYMS = {
    "genre": {
        "rock": ["rock", "rock music", "classic rock", "hard rock", "indie rock", "alternative", "alt rock",
                 "rock & roll", "rock and roll", "rock'n'roll", "soft rock", "punk", "garage rock"],
        "pop": ["pop", "pop music", "dance pop", "dance-pop", "synth pop", "synthpop", "electropop", "indie pop",
                "pop rock", "ballad", "power ballad", "top 40"],
        "hip-hop": ["hip-hop", "hip hop", "hiphop", "rap", "trap", "boom bap", "hip-hop/rap", "rap/hip-hop", "g-funk",
                    "urban", "beats"],
        "electronic": ["electronic", "electronica", "edm", "electro", "techno", "trance", "synthwave", "idm",
                       "dance", "electronic dance music", "club"],
        "house": ["house", "deep house", "tech house", "house music", "piano house", "uk garage", "disco house"],
        "drum and bass": ["drum and bass", "drum & bass", "drum n bass", "drum'n'bass", "drum 'n' bass", "dnb", "d&b",
                          "d'n'b", "jungle", "liquid", "liquid dnb", "neurofunk"],
        "jazz": ["jazz", "swing", "bebop", "big band", "smooth jazz", "jazz fusion", "lounge", "gypsy jazz",
                 "dixieland"],
        "blues": ["blues", "delta blues", "electric blues", "boogie", "boogie woogie", "boogie-woogie", "shuffle"],
        "funk": ["funk", "funky", "disco", "p-funk", "jazz funk"],
        "r&b": ["r&b", "rnb", "r'n'b", "r and b", "rhythm and blues", "rhythm & blues", "soul", "neo soul",
                "neo-soul", "contemporary r&b", "slow jam"],
        "latin": ["latin", "salsa", "samba", "bossa nova", "bossanova", "bossa", "tango", "mambo", "cha cha",
                  "cha-cha", "merengue", "bolero", "rumba", "rhumba", "latin jazz", "afro-cuban", "cumbia"],
        "reggae": ["reggae", "ska", "dub", "rocksteady", "roots reggae", "dancehall", "reggae/ska"],
        "country": ["country", "bluegrass", "country & western", "country and western", "western swing",
                    "americana", "honky tonk", "honky-tonk"],
        "folk": ["folk", "acoustic", "singer-songwriter", "folk rock", "traditional", "folk music", "indie folk"],
        "classical": ["classical", "classical music", "baroque", "piano solo", "solo piano", "chamber",
                      "chamber music", "string quartet", "neoclassical", "neo-classical", "contemporary classical"],
        "ambient": ["ambient", "chillout", "chill-out", "drone", "atmospheric", "new age", "soundscape",
                    "meditation", "relaxation", "downtempo"],
        "cinematic": ["cinematic", "orchestral", "film score", "soundtrack", "score", "trailer", "epic orchestral",
                      "film", "movie", "orchestra"],
        "lo-fi": ["lo-fi", "lofi", "lo fi", "lo-fi hip hop", "lofi hip hop", "chillhop", "jazzhop", "study beats"],
        "metal": ["metal", "heavy metal", "thrash", "thrash metal", "doom", "doom metal", "death metal", "metalcore",
                  "heavy"],
    },
    "mood": {
        "happy": ["happy", "uplifting", "joyful", "cheerful", "upbeat", "positive", "bright", "fun", "feel good",
                  "feel-good", "playful", "optimistic"],
        "sad": ["sad", "sombre", "somber", "melancholic", "melancholy", "sorrowful", "emotional", "heartbreak",
                "reflective", "mournful", "blue"],
        "calm": ["calm", "chill", "chilled", "mellow", "relaxed", "relaxing", "peaceful", "soothing", "laid back",
                 "laid-back", "gentle", "serene", "tranquil", "soft"],
        "energetic": ["energetic", "energy", "aggressive", "driving", "high energy", "high-energy", "hype", "fast",
                      "exciting", "lively", "pumping"],
        "dark": ["dark", "ominous", "sinister", "brooding", "moody", "menacing", "gloomy", "gritty", "heavy"],
        "tense": ["tense", "suspense", "suspenseful", "tension", "anxious", "thriller", "eerie", "intense", "nervous",
                  "creepy", "horror", "urgent"],
        "romantic": ["romantic", "love", "sensual", "tender", "intimate", "sexy", "passionate", "warm", "sentimental"],
        "epic": ["epic", "heroic", "triumphant", "grand", "majestic", "anthemic", "inspiring", "inspirational",
                 "powerful", "cinematic"],
        "dreamy": ["dreamy", "ethereal", "floaty", "floating", "hypnotic", "spacey", "spacy", "dream", "magical",
                   "atmospheric", "wistful"],
    },
}


def block(cin, cout, kernel=(3, 3)):
    pad = (kernel[0] // 2, kernel[1] // 2)
    return nn.Sequential(nn.Conv2d(cin, cout, kernel, padding=pad, bias=False), nn.BatchNorm2d(cout), nn.ReLU())


def channels(width):
    """The four convolution widths of a network `width` times the first model's (16, 32, 48, 96)."""
    return [int(round(c * width)) for c in (16, 32, 48, 96)]


def width_of(state):
    """The width a saved network was trained with, read from its first convolution."""
    return state["body.0.0.weight"].shape[0] / 16.0


def load_networks(paths, genres, moods):
    """The saved networks at `paths` (each a music.pt), each at the width it was trained with, ready to judge."""
    models = []
    for path in paths:
        state = torch.load(path)
        m = MusicNet(len(genres), len(moods), width_of(state))
        m.load_state_dict(state)
        models.append(m.eval())
    return models


class MusicNet(nn.Module):
    """[N, 1, 64, 624] log-mel windows -> genre and mood probabilities and a 128-number embedding."""

    def __init__(s, genres, moods, width=1.0):
        super().__init__()
        c1, c2, c3, c4 = channels(width)
        # Input normalisation: each band's mean and spread over the training windows. A [64, 1] constant is the
        # shape OpenCV's importer broadcasts over any number of windows.
        s.register_buffer("band_mean", torch.zeros(fe.BANDS, 1))
        s.register_buffer("band_scale", torch.ones(fe.BANDS, 1))
        s.pool = nn.AvgPool2d((2, 4))  # 32 bands of 64 ms: enough for style, a fraction of the work
        # three 3 x 3 blocks with pooling, then a wider look along time (about 2.5 s a feature) for the beat
        s.body = nn.Sequential(block(1, c1), nn.MaxPool2d(2), block(c1, c2), nn.MaxPool2d(2), block(c2, c3),
                               nn.MaxPool2d(2), block(c3, c4), block(c4, c4, (1, 5)))
        s.embed = nn.Conv2d(2 * c4, EMBEDDING, 1)
        s.drop = nn.Dropout(0.3)
        s.genre = nn.Conv2d(EMBEDDING, genres, 1)
        s.mood = nn.Conv2d(EMBEDDING, moods, 1)
        # The embedding the program reads: the layer above, centred and scaled per number on the training windows
        # (set after training), so that distances between files are not swamped by what every file shares.
        s.centre = nn.Conv2d(EMBEDDING, EMBEDDING, 1)
        with torch.no_grad():
            s.centre.weight.copy_(torch.eye(EMBEDDING).reshape(EMBEDDING, EMBEDDING, 1, 1))
            s.centre.bias.zero_()
        s.centre.requires_grad_(False)

    def features(s, x):
        x = (x - s.band_mean) * s.band_scale
        h = s.body(s.pool(x))
        return s.embed(torch.cat([F.adaptive_avg_pool2d(h, 1), F.adaptive_max_pool2d(h, 1)], 1))

    def logits(s, x):
        e = s.features(x)
        h = s.drop(F.relu(e))
        return torch.flatten(s.genre(h), 1), torch.flatten(s.mood(h), 1), e

    def forward(s, x):
        g, m, e = s.logits(x)
        return torch.softmax(g, 1), torch.softmax(m, 1), torch.flatten(s.centre(e), 1)


class Frames:
    """The spectrograms of several folders read as one [64, all frames] array, `frames[:, a:b]` within one clip.
    Each folder's file is mapped, not read: networks trained side by side share one copy in the page cache rather
    than holding gigabytes each."""

    def __init__(s, mels):
        s.mels = mels
        s.offsets = np.concatenate([[0], np.cumsum([m.shape[1] for m in mels])])

    def __getitem__(s, key):
        rows, cols = key
        k = int(np.searchsorted(s.offsets, cols.start, side="right")) - 1
        off = int(s.offsets[k])
        return np.asarray(s.mels[k][rows, cols.start - off:cols.stop - off])


def load(folders):
    """The training clips of every folder, their spectrograms side by side: [64, all frames] and each clip's start."""
    metas, mels = [], []
    for data in folders:
        meta = json.load(open(os.path.join(data, "train.json")))
        total = sum(c["frames"] for c in meta["clips"])
        mels.append(np.memmap(os.path.join(data, "train.mel"), dtype=np.float16, mode="r", shape=(fe.BANDS, total)))
        metas.append(meta)
    assert all(m["genres"] == metas[0]["genres"] and m["moods"] == metas[0]["moods"] for m in metas)
    clips = [c for m in metas for c in m["clips"]]
    start = np.concatenate([[0], np.cumsum([c["frames"] for c in clips])[:-1]])
    return metas[0], clips, Frames(mels), start


def crop(rng, mel, start, frames, stretch=1.0, shift=0.0):
    """One 10 s window of a clip, as the program would cut it somewhere in the file. `stretch` above 1 plays it
    faster (the window spans that many times 10 s of the clip); `shift` moves every band up by that many bands
    (fractions between neighbours), the edge bands repeated: a change of pitch and brightness."""
    span = int(round(fe.FRAMES * stretch))
    a = start + rng.randrange(0, max(1, frames - span + 1))
    w = mel[:, a:a + min(span, frames)].astype(np.float32)
    if stretch != 1.0 and w.shape[1] > 1:
        pos = np.minimum(np.arange(fe.FRAMES) * stretch, w.shape[1] - 1)
        lo = np.minimum(np.floor(pos).astype(int), w.shape[1] - 1)
        hi = np.minimum(lo + 1, w.shape[1] - 1)
        f = (pos - lo).astype(np.float32)
        w = w[:, lo] * (1 - f) + w[:, hi] * f
    if shift:
        pos = np.clip(np.arange(fe.BANDS) - shift, 0, fe.BANDS - 1)
        lo = np.floor(pos).astype(int)
        hi = np.minimum(lo + 1, fe.BANDS - 1)
        f = (pos - lo).astype(np.float32)[:, None]
        w = w[lo] * (1 - f) + w[hi] * f
    w = w[:, :fe.FRAMES]
    if w.shape[1] < fe.FRAMES or rng.random() < 0.08:
        keep = min(w.shape[1], rng.randrange(fe.FRAMES // 2, fe.FRAMES))
        out = np.full((fe.BANDS, fe.FRAMES), SILENT, np.float32)
        out[:, :keep] = w[:, :keep]
        w = out
    return w


def training_window(rng, mel, start, clips, i, same_genre, moods, augmented, mixed=0.3, blend=0.0, pool=None,
                    genres=None):
    """A training window of clip `i`, its mood target (the clip's mood, or two clips' moods shared when a
    window of another clip is mixed in), when windows of any clip are blended in (`blend` of them, the other
    clip drawn from `pool`) its genre target, shared the same way (None when the genre is the clip's alone), and
    the time stretch of clip `i`'s window (above 1 it plays faster: its tempo is the clip's times the stretch)."""
    stretches = []

    def one(k):
        if not augmented:
            stretches.append(1.0)
            return crop(rng, mel, start[k], clips[k]["frames"])
        stretch = rng.uniform(0.9, 1.1) if rng.random() < 0.5 else 1.0
        shift = rng.uniform(-2.0, 2.0) if rng.random() < 0.5 else 0.0
        stretches.append(stretch)
        return crop(rng, mel, start[k], clips[k]["frames"], stretch, shift)

    target = np.zeros(len(moods), np.float32)
    genre = None
    w = one(i)
    if blend and rng.random() < blend:
        j = rng.choice(pool)
        share = rng.uniform(0.55, 0.9)
        w = np.log(share * np.exp(w) + (1 - share) * np.exp(one(j))).astype(np.float32)
        target[moods.index(clips[i]["mood"])] += share
        target[moods.index(clips[j]["mood"])] += 1 - share
        genre = np.zeros(len(genres), np.float32)
        genre[genres.index(clips[i]["genre"])] += share
        genre[genres.index(clips[j]["genre"])] += 1 - share
    elif augmented and rng.random() < mixed:
        j = rng.choice(same_genre[clips[i]["genre"]])
        share = rng.uniform(0.55, 0.9)
        e = share * np.exp(w) + (1 - share) * np.exp(one(j))
        w = np.log(e).astype(np.float32)
        target[moods.index(clips[i]["mood"])] += share
        target[moods.index(clips[j]["mood"])] += 1 - share
    else:
        target[moods.index(clips[i]["mood"])] = 1.0
    return w, target, genre, stretches[0]


def envelope(n, depth, points=8):
    """`n` random smooth curves over the bands (log energy, [n, 1, 64, 1]) of up to `depth` dB either way: values
    drawn at `points` evenly spaced bands, joined by a cosine between neighbours."""
    knots = torch.empty(n, points).uniform_(-1.0, 1.0) * (depth * np.log(10.0) / 10.0)
    pos = torch.linspace(0, points - 1, fe.BANDS)
    lo = torch.clamp(pos.floor().long(), max=points - 2)
    f = pos - lo
    f = (1 - torch.cos(np.pi * f)) / 2
    curve = knots[:, lo] * (1 - f) + knots[:, lo + 1] * f
    return curve.reshape(n, 1, fe.BANDS, 1)


def augment(x, rng, masks=1, colour=0.0):
    """Random level and tilt (as a gain on the band energies), with `colour` above 0 a random smooth curve over
    the bands of up to that many dB in most windows, and up to `masks` masked band ranges and stretches of time."""
    n = x.shape[0]
    gain = torch.empty(n, 1, 1, 1).uniform_(-2.8, 2.3)  # about -24 .. +20 dB of energy
    tilt = torch.empty(n, 1, 1, 1).uniform_(-1.0, 1.0) * torch.linspace(-1, 1, fe.BANDS).reshape(1, 1, -1, 1)
    if colour > 0:
        # a fifth of the windows keep the clip's own colour
        tilt = tilt + envelope(n, colour) * (torch.rand(n, 1, 1, 1) < 0.8)
    energy = torch.clamp(torch.exp(x) - 1e-6, min=0.0)
    x = torch.log(energy * torch.exp(gain + tilt) + 1e-6)
    for i in range(n):
        for _ in range(masks):
            if rng.random() < 0.5:
                w = rng.randrange(2, 10)
                b = rng.randrange(0, fe.BANDS - w)
                x[i, :, b:b + w] = x[i].mean()
            if rng.random() < 0.5:
                w = rng.randrange(10, 80)
                t = rng.randrange(0, fe.FRAMES - w)
                x[i, :, :, t:t + w] = x[i].mean()
    return x


def held_windows(data):
    """The held-out files' windows exactly as the program makes them: [windows], file of each window, labels."""
    meta = json.load(open(os.path.join(data, "held.json")))
    xs, owner = [], []
    for i, c in enumerate(meta["clips"]):
        rate, q = scipy.io.wavfile.read(os.path.join(data, "held", c["file"]))
        assert rate == fe.RATE
        f = fe.features(q.astype(np.float32) / 32768.0)
        xs.append(f)
        owner += [i] * len(f)
    return meta, np.concatenate(xs), np.array(owner)


def run(model, x, batch=64):
    outs = [[], [], []]
    with torch.no_grad():
        for a in range(0, len(x), batch):
            for k, o in enumerate(model(torch.from_numpy(np.ascontiguousarray(x[a:a + batch])))):
                outs[k].append(o.numpy())
    return [np.concatenate(o) for o in outs]


def file_scores(probs, owner, files):
    """Each file's probabilities: the mean over its windows, as the program averages them."""
    out = np.zeros((files, probs.shape[1]))
    np.add.at(out, owner, probs)
    return out / np.bincount(owner, minlength=files)[:, None]


def confusion(truth, guess, labels):
    m = np.zeros((len(labels), len(labels)), int)
    for t, g in zip(truth, guess):
        m[t, g] += 1
    return m


def markdown(m, labels):
    head = "| true \\ guessed | " + " | ".join(labels) + " | right |"
    rows = [head, "|" + "---|" * (len(labels) + 2)]
    for i, name in enumerate(labels):
        n = m[i].sum()
        rows.append("| %s | %s | %s |" % (name, " | ".join(str(v) if v else "·" for v in m[i]),
                                         "%d/%d" % (m[i, i], n)))
    return "\n".join(rows)


def judge(model, held_meta, hx, owner, genres, moods):
    probs_g, probs_m, _ = run(model, hx)
    files = len(held_meta["clips"])
    g = file_scores(probs_g, owner, files).argmax(1)
    m = file_scores(probs_m, owner, files).argmax(1)
    tg = np.array([genres.index(c["genre"]) for c in held_meta["clips"]])
    tm = np.array([moods.index(c["mood"]) for c in held_meta["clips"]])
    return float((g == tg).mean()), float((m == tm).mean()), confusion(tg, g, genres), confusion(tm, m, moods)


def source_style(clip):
    """The style a clip was made from: "mma:STYLE" or "template:GENRE:VARIANT", without what was laid over it."""
    parts = clip["source"].split(":")
    return ":".join(parts[:2] if parts[0] == "mma" else parts[:3])


def style_weights(clips):
    """Each clip's weight, such that every genre keeps its share of the clips and, within a genre, every source
    style weighs the same in all."""
    per_genre, per_style = collections.Counter(), collections.Counter()
    styles = collections.defaultdict(set)
    for c in clips:
        per_genre[c["genre"]] += 1
        per_style[c["genre"], source_style(c)] += 1
        styles[c["genre"]].add(source_style(c))
    return [per_genre[c["genre"]] / len(styles[c["genre"]]) / per_style[c["genre"], source_style(c)] for c in clips]


def genre_weights(clips):
    """Each clip's weight, such that every genre weighs the same in all, however many clips the renderings gave it
    (a rendering of a few genres' new styles would otherwise make those genres likelier guesses)."""
    per_genre = collections.Counter(c["genre"] for c in clips)
    return [1.0 / per_genre[c["genre"]] for c in clips]


# The facts of how a clip was made that MUSIC_AUX can teach, and the weights of "MUSIC_AUX=1" (the fine style is
# only taught when named: a label per source style may as well teach the network each style by heart). "unstyle"
# is the other way round: a head learns to tell a clip's source style from the others of its genre while the
# network, its gradient reversed, learns to leave it nothing to tell them by, so that what the embedding keeps of a
# genre is what all its styles share (a held-out style is then nearer its genre than a neighbouring genre's style).
AUX_FACTS = ("tempo", "density", "contour", "voice", "layer", "kit", "style", "unstyle")
AUX_DEFAULT = {"tempo": 0.3, "density": 0.3, "contour": 0.2, "voice": 0.2, "layer": 0.2, "kit": 0.1}
AUX_REGRESSED = ("tempo", "density")
AUX_TWO_WAY = ("voice", "kit")


def aux_weights(spec):
    """MUSIC_AUX's weights by fact: none for "" or "0", else those of "NAME:WEIGHT,..." ("1" among them stands for
    the default facts and weights, "1,style:0.5" adds the fine style to them, a name without a weight takes its
    default); exits with a sentence on a name it doesn't know or a weight that isn't a positive number."""
    spec = spec.strip()
    if spec in ("", "0"):
        return {}
    weights = {}
    for item in spec.split(","):
        name, _, value = item.strip().partition(":")
        if name == "1" and not value:
            weights.update(AUX_DEFAULT)
            continue
        if name not in AUX_FACTS:
            sys.exit("MUSIC_AUX names %r, which is none of the facts it can teach (%s)" % (name, ", ".join(AUX_FACTS)))
        try:
            weight = float(value) if value else AUX_DEFAULT.get(name, 0.3)
        except ValueError:
            weight = -1.0
        if not weight > 0 or not np.isfinite(weight):
            sys.exit("MUSIC_AUX gives %s the weight %r: a weight is a positive number" % (name, value))
        weights[name] = weight
    return weights


def clip_facts(clip):
    """What the generator wrote of how a clip was made (make_music_data.py's source is mma:STYLE:LAYER[:voice] or
    template:GENRE:VARIANT[:hydrogen]:LAYER[:voice], LAYER the mood layer's figure or "no layer")."""
    parts = clip["source"].split(":")
    rest = parts[2:] if parts[0] == "mma" else parts[3:]
    kit = bool(rest) and rest[0] == "hydrogen"
    rest = rest[1:] if kit else rest
    voice = bool(rest) and rest[-1] == "voice"
    rest = rest[:-1] if voice else rest
    return dict(style=source_style(clip), layer=rest[0] if rest else "no layer", voice=voice, kit=kit,
                contour=clip["contour"], tempo=float(clip["tempo"]), density=float(clip["density"]),
                unstyle=(clip["genre"], source_style(clip)))


class Reversed(torch.autograd.Function):
    """The identity forward; backward, the gradient turned round (what a head learns to tell, the network below
    it learns to hide)."""

    @staticmethod
    def forward(ctx, x):
        return x.view_as(x)

    @staticmethod
    def backward(ctx, grad):
        return -grad


class AuxHeads(nn.Module):
    """Heads on the embedding's ReLU (the genre and mood heads' input) that predict how each training window's clip
    was made: a number for each regressed fact, two ways for a yes or no, else one of the values the training clips
    hold. Only training uses them; they are never part of the saved network."""

    def __init__(s, weights, facts):
        super().__init__()
        s.weights = weights
        s.values = {}
        s.heads = nn.ModuleDict()
        for name in weights:
            if name in AUX_REGRESSED:
                size = 1
            elif name in AUX_TWO_WAY:
                size = 2
            else:
                s.values[name] = sorted({f[name] for f in facts})
                size = len(s.values[name])
            s.heads[name] = nn.Linear(EMBEDDING, size)
        if "unstyle" in weights:
            # row k: the styles of style k's genre, the only ones its window is told apart from
            genre = [g for g, _ in s.values["unstyle"]]
            s.register_buffer("same_genre", torch.tensor([[a == b for b in genre] for a in genre]))
        # the regressed facts are taught standardised over the training clips (the tempo as its logarithm, which
        # a stretch of the window moves by the same step at any tempo)
        s.scale = {}
        for name in AUX_REGRESSED:
            if name in weights:
                v = np.array([s.raw(name, f, 1.0) for f in facts])
                s.scale[name] = (float(v.mean()), float(v.std()) + 1e-6)

    @staticmethod
    def raw(name, fact, stretch):
        return float(np.log(fact["tempo"] * stretch)) if name == "tempo" else fact[name]

    def targets(s, facts, stretches):
        """Each fact's target for windows of clips with `facts`, stretched in time by `stretches`."""
        out = {}
        for name in s.weights:
            if name in AUX_REGRESSED:
                mu, sd = s.scale[name]
                out[name] = torch.tensor([(s.raw(name, f, k) - mu) / sd for f, k in zip(facts, stretches)],
                                         dtype=torch.float32)
            elif name in AUX_TWO_WAY:
                out[name] = torch.tensor([int(f[name]) for f in facts])
            else:
                out[name] = torch.tensor([s.values[name].index(f[name]) for f in facts])
        return out

    def losses(s, e, targets):
        """Each fact's loss, unweighted, for embeddings `e` [N, EMBEDDING, 1, 1] and `targets`."""
        h = torch.flatten(F.relu(e), 1)
        out = {}
        for name, head in s.heads.items():
            if name == "unstyle":
                y = head(Reversed.apply(h)).masked_fill(~s.same_genre[targets[name]], -1e4)
                out[name] = F.cross_entropy(y, targets[name])
                continue
            y = head(h)
            if name in AUX_REGRESSED:
                out[name] = F.mse_loss(y[:, 0], targets[name])
            else:
                out[name] = F.cross_entropy(y, targets[name])
        return out


def main():
    data, out = sys.argv[1], sys.argv[2]
    epochs = int(sys.argv[3]) if len(sys.argv) > 3 else 24
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else SEED
    random.seed(seed)
    np.random.seed(seed)
    torch.manual_seed(seed)
    torch.set_num_threads(int(os.environ.get("MUSIC_THREADS", "5")))
    augmented = os.environ.get("MUSIC_AUGMENT", "1") != "0"
    width = float(os.environ.get("MUSIC_WIDTH", "1"))
    # the share of windows mixed with another clip's of the same genre (none by default: it slowed the learning
    # and heard the held-out moods no better)
    mixed = float(os.environ.get("MUSIC_MIXED", "0"))
    # the share of windows blended with any other clip's, and the depth of the random band curve (both off by
    # default, the recipe of the networks trained before them)
    blend = float(os.environ.get("MUSIC_BLEND", "0"))
    colour = float(os.environ.get("MUSIC_ENVELOPE", "0"))
    # windows drawn so that each source style (an mma style, a template variant) weighs the same within its genre,
    # rather than as many as its clips (off by default)
    balance = os.environ.get("MUSIC_BALANCE", "0") == "1"
    # windows drawn so that every genre weighs the same (off by default)
    even = os.environ.get("MUSIC_GENRE_EVEN", "0") == "1"
    aux = aux_weights(os.environ.get("MUSIC_AUX", ""))
    os.makedirs(out, exist_ok=True)
    folders = data.split(",")
    meta, clips, mel, start = load(folders)
    genres, moods = meta["genres"], meta["moods"]
    rng = random.Random(seed)
    # a tenth of the training clips only checks the training's progress
    order = list(range(len(clips)))
    rng.shuffle(order)
    check = set(order[:len(order) // 10])
    train = [i for i in order if i not in check]
    check = sorted(check)
    yg = torch.tensor([genres.index(c["genre"]) for c in clips])
    ym = torch.tensor([moods.index(c["mood"]) for c in clips])
    same_genre = {}
    for i in train:
        same_genre.setdefault(clips[i]["genre"], []).append(i)
    weights = style_weights([clips[i] for i in train]) if balance else None
    if even:
        weights = genre_weights([clips[i] for i in train])

    model = MusicNet(len(genres), len(moods), width)
    facts = [clip_facts(c) for c in clips]
    heads = None
    if aux:
        # made from a random stream of their own, so that the network's start and every later draw are those of
        # the same seed without the heads
        with torch.random.fork_rng():
            torch.manual_seed(seed + 1_000_003)
            heads = AuxHeads(aux, [facts[i] for i in train])
    sample = np.stack([crop(rng, mel, start[i], clips[i]["frames"]) for i in rng.sample(train, min(400, len(train)))])
    band_mean = sample.mean(axis=(0, 2))
    band_sd = sample.std(axis=(0, 2)) + 1e-3
    model.band_mean.copy_(torch.from_numpy(band_mean[:, None]))
    model.band_scale.copy_(torch.from_numpy(1.0 / band_sd[:, None]))
    per_clip = 4
    batch = 64
    steps = epochs * (len(train) * per_clip // batch)
    params = [p for p in model.parameters() if p.requires_grad] + (list(heads.parameters()) if heads else [])
    opt = torch.optim.AdamW(params, lr=3e-3, weight_decay=1e-3)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=3e-3, total_steps=steps, pct_start=0.15)
    check_x = np.stack([crop(random.Random(i), mel, start[i], clips[i]["frames"])[None] for i in check])
    # the held-out files judged during and after training: the first folder's, or MUSIC_HELD's (a second held-out
    # set to choose between recipes on, leaving the first for the judged figure)
    held_meta, hx, owner = held_windows(os.environ.get("MUSIC_HELD", folders[0]))
    print("training %d clips, checking %d, held-out %d files (%d windows); width %g, augmentation %s%s" % (
        len(train), len(check), len(held_meta["clips"]), len(hx), width,
        "on (%d %% mixed, %d %% blended, band curves of %g dB)" % (round(100 * mixed), round(100 * blend), colour)
        if augmented else "off",
        "; facts taught beside: " + ", ".join("%s %g" % kv for kv in aux.items()) if aux else ""), flush=True)
    step = 0
    for epoch in range(epochs):
        model.train()
        t0 = time.time()
        if weights:
            jobs = rng.choices(train, weights=weights, k=len(train) * per_clip)
        else:
            jobs = [i for i in train for _ in range(per_clip)]
            rng.shuffle(jobs)
        total = 0.0
        aux_total = collections.Counter()
        for a in range(0, len(jobs) - batch + 1, batch):
            idx = jobs[a:a + batch]
            made = [training_window(rng, mel, start, clips, i, same_genre, moods, augmented, mixed, blend, train,
                                    genres) for i in idx]
            x = torch.from_numpy(np.stack([w[None] for w, _, _, _ in made]))
            x = augment(x, rng, 2 if augmented else 1, colour if augmented else 0.0)
            g, m, e = model.logits(x)
            target = torch.from_numpy(np.stack([t for _, t, _, _ in made]))
            if blend:
                eye = np.eye(len(genres), dtype=np.float32)
                genre_target = torch.from_numpy(np.stack([eye[int(yg[i])] if t is None else t
                                                          for i, (_, _, t, _) in zip(idx, made)]))
            else:
                genre_target = yg[idx]
            loss = F.cross_entropy(g, genre_target, label_smoothing=0.05) + F.cross_entropy(m, target,
                                                                                            label_smoothing=0.05)
            if heads:
                parts = heads.losses(e, heads.targets([facts[i] for i in idx], [k for _, _, _, k in made]))
                for name, v in parts.items():
                    aux_total[name] += float(v) * len(idx)
            # the printed loss is the genre's and mood's alone, to be read beside a network's without the heads
            total += float(loss) * len(idx)
            if heads:
                loss = loss + sum(aux[name] * v for name, v in parts.items())
            opt.zero_grad()
            loss.backward()
            opt.step()
            if step < steps - 1:
                sched.step()
            step += 1
        model.eval()
        cg, cm, _ = run(model, check_x)
        ca = float((cg.argmax(1) == yg[check].numpy()).mean())
        cma = float((cm.argmax(1) == ym[check].numpy()).mean())
        line = "epoch %d loss %.3f check genre %.3f mood %.3f (%.0f s)" % (epoch + 1, total / len(jobs), ca, cma,
                                                                          time.time() - t0)
        if heads:
            line += " facts " + " ".join("%s %.3f" % (name, v / len(jobs)) for name, v in aux_total.items())
        if epoch % 4 == 3 or epoch == epochs - 1:
            hg, hm, _, _ = judge(model, held_meta, hx, owner, genres, moods)
            line += " held-out genre %.3f mood %.3f" % (hg, hm)
        print(line, flush=True)
    model.eval()
    centre_embedding(model, mel, start, clips)
    torch.save(model.state_dict(), os.path.join(out, "music.pt"))
    finish(model, out, clips, mel, start, held_meta, hx, owner, genres, moods)


def program_outputs(fn, mel, start, clips, group=32):
    """`fn` of every training clip's windows as the program cuts them (up to six of 10 s from the start, a short
    last one padded with silence), a few clips at a time (all the windows at once take gigabytes), and the clip
    of each row."""
    rows, owner = [], []
    for first in range(0, len(clips), group):
        windows = []
        for i in range(first, min(len(clips), first + group)):
            n = max(1, min(6, (clips[i]["frames"] + 624) // 625))
            for k in range(n):
                a = start[i] + k * 625
                w = mel[:, a:min(a + fe.FRAMES, start[i] + clips[i]["frames"])].astype(np.float32)
                full = np.full((fe.BANDS, fe.FRAMES), SILENT, np.float32)
                full[:, :w.shape[1]] = w
                windows.append(full[None])
                owner.append(i)
        with torch.no_grad():
            rows.append(fn(torch.from_numpy(np.stack(windows))))
    return np.concatenate(rows), np.array(owner)


def centre_embedding(model, mel, start, clips):
    """Centres and scales the embedding on the training clips' windows as the program cuts them."""
    raw, _ = program_outputs(lambda x: model.features(x).flatten(1).numpy(), mel, start, clips)
    with torch.no_grad():
        mu, sd = raw.mean(0), raw.std(0) + 1e-3
        model.centre.weight.copy_(torch.diag(torch.from_numpy(1.0 / sd)).reshape(EMBEDDING, EMBEDDING, 1, 1))
        model.centre.bias.copy_(torch.from_numpy(-mu / sd))


def finish(model, out, clips, mel, start, held_meta, hx, owner, genres, moods):
    """Judges `model` (one network, or the mean of several) on the held-out files and writes the five files the
    program reads, with the text bank made from its embedding of the training clips."""
    hg, hm, cg, cm = judge(model, held_meta, hx, owner, genres, moods)
    print("held-out files: genre %.3f, mood %.3f" % (hg, hm))
    print("genre confusion\n" + markdown(cg, genres))
    print("mood confusion\n" + markdown(cm, moods), flush=True)

    # The text bank: for each label, the unit-length mean over its training clips of each clip's embedding (the
    # unit-length mean of its windows' embeddings, as the program makes a file's embedding).
    emb, train_owner = program_outputs(lambda x: model(x)[2].numpy(), mel, start, clips)
    dimension = emb.shape[1]
    per_file = file_scores(emb, train_owner, len(clips))
    per_file /= np.linalg.norm(per_file, axis=1, keepdims=True) + 1e-12
    entries, rows = [], []
    for task, labels, key in (("genre", genres, "genre"), ("mood", moods, "mood")):
        for label in labels:
            v = per_file[[i for i, c in enumerate(clips) if c[key] == label]].mean(0)
            v /= np.linalg.norm(v) + 1e-12
            words = SYNONYMS[task].get(label, [label])
            for text in dict.fromkeys([label] + words):
                entries.append({"text": text, "task": task, "label": label})
                rows.append(v)
    keys = [(e["task"], e["text"]) for e in entries]
    assert len(keys) == len(set(keys)), "a word names two labels of one task"
    write(out, "music_text_bank.f32", lambda p: np.stack(rows).astype("<f4").tofile(p))
    write(out, "music_text_bank.json", lambda p: save_json(
        p, {"format": 1, "dimension": dimension, "entries": entries}))
    write(out, "music_labels.json", lambda p: save_json(
        p, {"format": 1, "sample_rate": fe.RATE, "fft": fe.FFT, "hop": fe.HOP, "bands": fe.BANDS, "frames": fe.FRAMES,
            "embedding": dimension, "genres": genres, "moods": moods}))
    write(out, "music_melfb.f32", lambda p: fe.filterbank().astype("<f4").tofile(p))
    export(model, out, hx)
    write(out, "held_scores.json", lambda p: save_json(
        p, dict(genre=hg, mood=hm, genre_confusion=cg.tolist(), mood_confusion=cm.tolist(), genres=genres,
                moods=moods)))


def save_json(path, value):
    """Writes `value` as JSON and closes the file before it is renamed."""
    with open(path, "w") as f:
        json.dump(value, f, indent=1)


def write(out, name, fn):
    """Writes under a partial name and renames, so no half-written file ever has the final name."""
    part = os.path.join(out, name + ".part")
    fn(part)
    os.replace(part, os.path.join(out, name))


def export(model, out, hx):
    import cv2
    x = torch.from_numpy(hx[:3])

    def save(p):
        torch.onnx.export(model, x, p, input_names=["mel"], output_names=["genre", "mood", "embedding"],
                          opset_version=11, dynamic_axes={k: {0: "windows"} for k in ("mel", "genre", "mood",
                                                                                       "embedding")})
    write(out, "music.onnx", lambda p: (save(p), own_constants(p)))
    net = cv2.dnn.readNetFromONNX(os.path.join(out, "music.onnx"))
    worst = 0.0
    for n in (1, 6, 2):
        for a in range(0, min(len(hx), 120), n):
            xs = np.ascontiguousarray(hx[a:a + n])
            net.setInput(xs, "mel")
            got = net.forward(["genre", "mood", "embedding"])
            with torch.no_grad():
                ref = model(torch.from_numpy(xs))
            worst = max(worst, max(float(np.abs(g - r.numpy()).max()) for g, r in zip(got, ref)))
    macs = count_macs(model)
    print("OpenCV dnn reads music.onnx (%d bytes); its outputs differ from torch's by at most %.2g; %.1f M "
          "multiply-adds a window" % (os.path.getsize(os.path.join(out, "music.onnx")), worst, macs / 1e6))
    if worst > 1e-4:
        sys.exit("OpenCV's outputs differ from torch's by more than 1e-4")


def own_constants(path):
    """Gives every network of a merge its own copy of a constant it shares with another. torch's exporter writes a
    constant that two networks hold alike (networks of one seed have the same band statistics) once and the other as
    an Identity of it, which OpenCV 4.6 cannot read."""
    import onnx
    model = onnx.load(path)
    constants = {c.name: c for c in model.graph.initializer}
    outputs = {o.name for o in model.graph.output}
    kept = []
    for node in model.graph.node:
        if node.op_type == "Identity" and node.input[0] in constants and node.output[0] not in outputs:
            copy = onnx.TensorProto()
            copy.CopyFrom(constants[node.input[0]])
            copy.name = node.output[0]
            model.graph.initializer.append(copy)
        else:
            kept.append(node)
    if len(kept) != len(model.graph.node):
        del model.graph.node[:]
        model.graph.node.extend(kept)
        onnx.save(model, path)


def count_macs(model):
    total = [0]

    def hook(mod, inp, outp):
        if isinstance(mod, nn.Conv2d):
            total[0] += outp.numel() * mod.in_channels // mod.groups * mod.kernel_size[0] * mod.kernel_size[1]
    hooks = [m.register_forward_hook(hook) for m in model.modules() if isinstance(m, nn.Conv2d)]
    with torch.no_grad():
        model(torch.zeros(1, 1, fe.BANDS, fe.FRAMES))
    for h in hooks:
        h.remove()
    return total[0]


if __name__ == "__main__":
    main()
