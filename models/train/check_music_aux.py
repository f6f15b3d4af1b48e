# Checks the facts MUSIC_AUX teaches beside the genre and mood: that they are read from a clip's source as
# make_music_data.py writes it, that the setting's weights are read or refused with a sentence, that a window's
# tempo target follows the time stretch its window was really cut with, that the style adversary ("unstyle") tells
# a style only among its genre's and pushes the network to hide it, and that the network saved after training with
# the heads is one without them (the program's loader and merge_music.py read nothing else). Exits non-zero on the
# first rule broken.
#
#   check_music_aux.py     (Debian's /usr/bin/python3, python3-torch)
import contextlib, io, os, random, sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import music_frontend as fe  # noqa: E402
import train_music as tm  # noqa: E402


def fail(message):
    sys.exit("MUSIC_AUX: " + message)


def clip(source, tempo=120, density=0.5, contour="steady", genre="rock", frames=2000):
    return dict(source=source, tempo=tempo, density=density, contour=contour, genre=genre, mood="happy",
                frames=frames)


def check_facts():
    # source, then style, layer figure, voice, Hydrogen kit
    table = [
        ("mma:60srock:ostinato", "mma:60srock", "ostinato", False, False),
        ("mma:yamaha/jazzcountry:skip:voice", "mma:yamaha/jazzcountry", "skip", True, False),
        ("mma:zydeco:no layer:voice", "mma:zydeco", "no layer", True, False),
        ("template:pop:piano pop:strings", "template:pop:piano pop", "strings", False, False),
        ("template:r&b:quiet storm:skip:voice", "template:r&b:quiet storm", "skip", True, False),
        ("template:blues:chicago shuffle:hydrogen:drive", "template:blues:chicago shuffle", "drive", False, True),
        ("template:drum and bass:jungle:hydrogen:ostinato:voice", "template:drum and bass:jungle", "ostinato", True,
         True),
        ("template:house:deep house:hydrogen:no layer", "template:house:deep house", "no layer", False, True),
    ]
    for source, style, layer, voice, kit in table:
        f = tm.clip_facts(clip(source, tempo=97, density=0.25, contour="fade"))
        got = (f["style"], f["layer"], f["voice"], f["kit"], f["tempo"], f["density"], f["contour"])
        if got != (style, layer, voice, kit, 97.0, 0.25, "fade"):
            fail("%r reads as %r" % (source, got))


def refused(spec):
    """The sentence aux_weights exits with on `spec`, or None when it takes it."""
    try:
        with contextlib.redirect_stderr(io.StringIO()):
            tm.aux_weights(spec)
    except SystemExit as e:
        return str(e.code)
    return None


def check_weights():
    table = [
        ("", {}),
        ("0", {}),
        ("1", tm.AUX_DEFAULT),
        ("1,style:0.5", dict(tm.AUX_DEFAULT, style=0.5)),
        ("tempo:2, voice:0.25", {"tempo": 2.0, "voice": 0.25}),
        ("style", {"style": 0.3}),
        ("1,unstyle:0.1", dict(tm.AUX_DEFAULT, unstyle=0.1)),
    ]
    for spec, want in table:
        got = tm.aux_weights(spec)
        if got != want:
            fail("%r gives the weights %r, not %r" % (spec, got, want))
    for spec, word in (("tempi:1", "tempi"), ("tempo:-1", "positive"), ("tempo:x", "positive"),
                       ("tempo:nan", "positive"), ("tempo:0", "positive"), ("1,drums", "drums")):
        why = refused(spec)
        if why is None or word not in why:
            fail("%r is not refused with a sentence naming %r (%r)" % (spec, word, why))


def check_tempo_follows_stretch():
    # A clip whose every band holds its frame number: a window cut from it rises by its stretch a frame, so the
    # stretch the window was cut with can be read off the window itself and set against the one reported.
    frames = 3000
    mel = np.tile(np.arange(frames, dtype=np.float32), (fe.BANDS, 1))
    clips = [clip("mma:60srock:ostinato", frames=frames)]
    stretched = 0
    for seed in range(60):
        w, _, _, stretch = tm.training_window(random.Random(seed), mel, [0], clips, 0, {"rock": [0]},
                                              ["happy"], True, mixed=0.0)
        seen = float(w[0, 100] - w[0, 99])
        if abs(seen - stretch) > 1e-3:
            fail("a window cut %.4f times faster is reported as %.4f" % (seen, stretch))
        stretched += stretch != 1.0
    if not 10 <= stretched <= 50:
        fail("%d of 60 windows are stretched, not about half" % stretched)
    w, _, _, stretch = tm.training_window(random.Random(1), mel, [0], clips, 0, {"rock": [0]}, ["happy"], False)
    if stretch != 1.0:
        fail("a window without augmentation is reported as stretched by %g" % stretch)
    facts = [tm.clip_facts(clip("mma:a:b", tempo=t, density=d)) for t, d in ((80, 0.2), (100, 0.6), (160, 0.9))]
    heads = tm.AuxHeads({"tempo": 1.0, "density": 1.0}, facts)
    t = heads.targets([facts[1], tm.clip_facts(clip("mma:a:b", tempo=110, density=0.6))], [1.1, 1.0])
    if abs(float(t["tempo"][0] - t["tempo"][1])) > 1e-5:
        fail("100 bpm played 1.1 times faster is not taught as 110 bpm")
    if abs(float(t["density"][0] - t["density"][1])) > 1e-6:
        fail("a time stretch changes the density taught")


def check_unstyle():
    """The adversary tells a style only from the others of its genre, and the network's gradient from it makes it
    harder to tell, not easier."""
    sources = [("rock", "mma:a:x"), ("rock", "mma:b:x"), ("rock", "template:rock:c:x"), ("pop", "mma:d:x"),
               ("pop", "mma:a:x")]
    facts = [tm.clip_facts(dict(clip(src), genre=g)) for g, src in sources]
    heads = tm.AuxHeads({"unstyle": 1.0}, facts)
    values = heads.values["unstyle"]
    if ("pop", "mma:a") not in values or ("rock", "mma:a") not in values:
        fail("one mma style in two genres is not two styles to tell apart: %r" % values)
    rock = facts[:3]
    e = torch.randn(len(rock), tm.EMBEDDING, 1, 1, requires_grad=True)
    targets = heads.targets(rock, [1.0] * len(rock))
    loss = heads.losses(e, targets)["unstyle"]
    with torch.no_grad():
        heads.heads["unstyle"].bias[values.index(("pop", "mma:d"))] += 50.0
    if abs(float(heads.losses(e, targets)["unstyle"] - loss)) > 1e-5:
        fail("a pop style's score changes how well rock's styles are told apart")
    loss.backward()
    with torch.no_grad():
        heads.heads["unstyle"].bias[values.index(("pop", "mma:d"))] -= 50.0
        after = heads.losses(e - 0.5 * e.grad, targets)["unstyle"]
    if not float(after) > float(loss):
        fail("the network's step makes the styles easier to tell apart (%.4f, then %.4f)" % (float(loss),
                                                                                              float(after)))


def tiny_data(folder):
    """A rendering of 40 clips of noise in two genres and two moods, with two held-out files: enough for
    train_music.py to run two steps an epoch and write what it writes."""
    import json
    import scipy.io.wavfile
    rng = np.random.default_rng(5)
    genres, moods = ["rock", "pop"], ["happy", "sad"]
    sources = ["mma:60srock:ostinato:voice", "template:pop:piano pop:hydrogen:strings", "mma:zydeco:no layer",
               "template:pop:synth pop:drive:voice"]
    clips = [dict(index=i, genre=genres[i % 2], mood=moods[i // 2 % 2], source=sources[i % 4], tempo=80 + 3 * i,
                  seconds=8.0, density=round(i / 40, 2), contour=("steady", "fade")[i % 2], key=0, frames=700)
             for i in range(40)]
    mel = rng.normal(-4, 2, (fe.BANDS, 700 * len(clips))).astype(np.float16)
    mel.tofile(os.path.join(folder, "train.mel"))
    with open(os.path.join(folder, "train.json"), "w") as f:
        json.dump(dict(genres=genres, moods=moods, seed=5, clips=clips), f)
    os.makedirs(os.path.join(folder, "held"))
    held = []
    for i in range(2):
        name = "%d.wav" % i
        scipy.io.wavfile.write(os.path.join(folder, "held", name), fe.RATE,
                               (rng.normal(0, 0.1, 12 * fe.RATE) * 32767).astype(np.int16))
        held.append(dict(genre=genres[i], mood=moods[i], source="mma:x:y", file=name))
    with open(os.path.join(folder, "held.json"), "w") as f:
        json.dump(dict(genres=genres, moods=moods, clips=held), f)


def check_saved_network():
    """Trains one epoch with the heads and one without on tiny material: both save the same network's weights
    and an ONNX graph of the same three outputs, and the heads do change what is learnt."""
    import subprocess, tempfile
    import cv2
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data")
        os.makedirs(data)
        tiny_data(data)
        saved = {}
        for name, spec in (("plain", "0"), ("aux", "1,style:0.5")):
            out = os.path.join(tmp, name)
            env = dict(os.environ, MUSIC_AUX=spec, MUSIC_THREADS="1")
            run = subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                               "train_music.py"), data, out, "1", "7"],
                                 env=env, capture_output=True, text=True)
            if run.returncode != 0:
                fail("training with MUSIC_AUX=%s stopped: %s" % (spec, run.stderr.strip()[-400:]))
            state = torch.load(os.path.join(out, "music.pt"))
            model = tm.MusicNet(2, 2)
            try:
                model.load_state_dict(state)
            except RuntimeError as e:
                fail("the network saved with MUSIC_AUX=%s doesn't load as one without the heads: %s" % (spec, e))
            net = cv2.dnn.readNetFromONNX(os.path.join(out, "music.onnx"))
            net.setInput(np.full((1, 1, fe.BANDS, fe.FRAMES), tm.SILENT, np.float32), "mel")
            shapes = [tuple(o.shape) for o in net.forward(["genre", "mood", "embedding"])]
            if shapes != [(1, 2), (1, 2), (1, tm.EMBEDDING)]:
                fail("music.onnx trained with MUSIC_AUX=%s gives outputs of %r" % (spec, shapes))
            saved[name] = state
        if torch.equal(saved["plain"]["embed.weight"], saved["aux"]["embed.weight"]):
            fail("the heads leave the embedding as it is without them")


def check_twins_merge():
    """A network trained with the heads and the shipped one of its seed share their band statistics: their merge
    must still read in OpenCV and give what torch gives (export exits otherwise)."""
    import tempfile
    import merge_music
    a, b = tm.MusicNet(2, 2).eval(), tm.MusicNet(2, 2).eval()
    for m in (a, b):
        m.band_mean.fill_(-3.0)
        m.band_scale.fill_(0.5)
    x = np.random.default_rng(3).normal(-4, 2, (6, 1, fe.BANDS, fe.FRAMES)).astype(np.float32)
    with tempfile.TemporaryDirectory() as tmp, contextlib.redirect_stdout(io.StringIO()):
        try:
            tm.export(merge_music.Mean([a, b]).eval(), tmp, x)
        except Exception as e:  # OpenCV's refusal of the graph
            fail("the merge of two networks of one seed doesn't read in OpenCV: %s" % str(e).strip()[-200:])


def main():
    torch.manual_seed(1)
    check_facts()
    check_weights()
    check_tempo_follows_stretch()
    check_unstyle()
    check_twins_merge()
    check_saved_network()
    print("MUSIC_AUX: facts, weights, tempo under a stretch and the saved network as they should be")


if __name__ == "__main__":
    main()
