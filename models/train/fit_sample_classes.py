# Fits the sample library's sound-class model and judges the sample scan on a generated library
# (make_sample_library.py). The model is a linear layer and a softmax over a short sound's 50-byte ear: the 40
# bytes of the sound tagger's scores and the 10 of its spectral profile and length, as the program's own scan made
# them; with EAR=shaped, the 70-byte ear with its shape: the ear, the 16 tone bands and the envelope's times and
# sustain (a model of format 3); with EAR=pitched, the 77-byte ear with its shape and pitch: the shaped ear and the
# low part's pitch in five windows after its onset, its steadiness after the fall and how long it rings (a model of
# format 4); with EAR=ringed, the 72-byte ear with its shape and ring: the shaped ear and how the high band rings,
# the share of its energy in its strongest narrow bins and how long the loudest spectrum's strongest bins keep it
# (a model of format 5). Its classes are the one-shot classes, Loop (a loop too short to be found
# repeating) and Other. With HIDDEN set to a number of units, a hidden layer of that many rectified units (four fits
# from other starting weights) is fitted beside it and the two are joined into one model of format 2 (3 over the
# shaped ear, 4 over the pitched one, 5 over the ringed one), the mean of their logits, when the folds of left-out generators find the join better than the linear
# layer alone by more than MARGIN. With DECAY set, the linear layer's weight decay is that one (rows by count)
# instead of the one the folds pick: the folds' pick of a stronger decay softened the join's answers until
# held-out effects were heard as voices and notes. With LEAVE_OUT set to generators (comma-separated), the fit
# leaves their one-shots out, though the library makes them and they are not held out (the library stays the one
# its maker makes, draw for draw; the judging counts them as neither held out nor fitted on).
#
#   fit_sample_classes.py fit PROGRAM LIBRARY_DIR WORK_DIR MODEL_OUT [LIBRARY_DIR WORK_DIR]...
#       scans LIBRARY_DIR/library with PROGRAM (vorn-audio invoke scan_samples), fits on the one-shots of the
#       generators that are not held out, and writes the model's JSON to MODEL_OUT; the scan is kept in WORK_DIR,
#       and with REUSE_SCAN=1 a second fit reads it instead of scanning again; WORKERS (default 4) fits the folds
#       of left-out generators side by side; each further LIBRARY_DIR WORK_DIR pair (another draw of the same
#       makers) is scanned and fitted on too, its generators in the same folds as the first's
#   fit_sample_classes.py judge PROGRAM LIBRARY_DIR WORK_DIR
#       scans again with the program as it is (its installed model included) and prints the figures: the class of
#       the held-out one-shots per class, loop tempi within 1 BPM and keys, the planted duplicates found
#
# Debian's /usr/bin/python3 with numpy; run by scripts/train-models samples.
import glob, json, os, shutil, subprocess, sys, time
from collections import Counter, defaultdict
from multiprocessing import Pool

import numpy as np

CLASSES = ["Kick", "Snare", "Hat", "Clap", "808", "Perc", "Vocal Chop", "FX", "Loop", "Other"]
OF_TRUTH = {"kick": "Kick", "snare": "Snare", "hat": "Hat", "clap": "Clap", "bass808": "808", "perc": "Perc",
            "vocalChop": "Vocal Chop", "fx": "FX", "loop": "Loop", "other": "Other"}
SEED = 60
# Loops all come of the same few generators, so those of two of the library's ten loop folders are held out whole.
HELD_LOOP_FOLDERS = ("Loops 01/", "Loops 02/")
# How much better on the left-out folds (the mean of the per-class rates) a fitting setting must do than the first
# to be taken instead of it.
MARGIN = 0.005
# EAR=shaped fits a model of format 3 over the ear with the shape's tone bands and envelope, EAR=pitched one of
# format 4 over that and the pitch, EAR=ringed one of format 5 over that and the ring; else the 50-byte ear.
PITCHED = os.environ.get("EAR", "plain") == "pitched"
RINGED = os.environ.get("EAR", "plain") == "ringed"
SHAPED = os.environ.get("EAR", "plain") in ("shaped", "pitched", "ringed")


LEAVE_OUT = set(filter(None, os.environ.get("LEAVE_OUT", "").split(",")))


def held(t):
    """Whether a file is held out of the fitting: its generator is, or it is a loop of a held-out folder."""
    return t["held"] or (t["class"] == "loop" and t["relPath"].startswith(HELD_LOOP_FOLDERS))


def scan(program, library, work, extra=None):
    """Scans the library in a home of its own; gives the items by relative path and the invoke lines."""
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"))
    args = [program, "invoke", "scan_samples", json.dumps({"root": library, "onEvent": "channel"})]
    if extra:
        args += extra
    started = time.monotonic()
    run = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True, text=True)
    took = time.monotonic() - started
    lines = [json.loads(line) for line in run.stdout.splitlines() if line.strip()]
    caches = glob.glob(os.path.join(home, "data", "audio.vorn.desktop", "Samples", "*.json"))
    deadline = time.monotonic() + 60
    while not caches and time.monotonic() < deadline:
        time.sleep(1)
        caches = glob.glob(os.path.join(home, "data", "audio.vorn.desktop", "Samples", "*.json"))
    items = json.load(open(caches[0]))["items"]
    return items, lines, took


def truth_of(library_dir):
    return {t["relPath"]: t for t in map(json.loads, open(os.path.join(library_dir, "truth.jsonl")))}


def shaped_ear(ear, shape, secs):
    """The ear with its shape as the program makes it for a model of format 3 (core/samples/descriptors.cpp): the
    ear, the shape's 16 tone bands, its attack, decay and tail no longer than the sound, its sustain; None without a
    whole shape."""
    if len(shape) != 42:
        return None
    b = np.frombuffer(bytes.fromhex(shape), np.uint8)
    cap = np.floor(min(max(np.log10(max(secs * 1000.0, 1.0)) / 4.0, 0.0), 1.0) * 255 + 0.5)
    return np.concatenate([ear, b[:16], np.minimum(b[16:19], cap), b[19:20]]).astype(np.uint8)


def ear_rows(items, truth, want):
    """The rows to fit on: each one-shot's (and short loop's) ear (with EAR=shaped, the ear with its shape; with
    EAR=pitched, with its shape and pitch; with EAR=ringed, with its shape and ring), its class, its generator, and the class the scan gave it without a
    model."""
    xs, ys, gens, given = [], [], [], []
    for rel, t in truth.items():
        item = items.get(rel)
        # Loops short enough to have an ear are fitted on too: one bar at a brisk tempo is too short to be found
        # repeating, and without them the model hears such a loop as an effect.
        if not item or "duplicateOf" in t or not want(t):
            continue
        ear = item.get("ear", "")
        if len(ear) != 100:
            continue
        heard = np.frombuffer(bytes.fromhex(ear), np.uint8)
        if SHAPED:
            heard = shaped_ear(heard, item.get("shape") or "", min(item["durationSecs"], 2.0))
            if heard is None:
                continue
        if PITCHED:
            # The pitched ear as the program makes it for a model of format 4: the shaped ear, then the pitch.
            pitch = item.get("pitch") or ""
            if len(pitch) != 14:
                continue
            heard = np.concatenate([heard, np.frombuffer(bytes.fromhex(pitch), np.uint8)])
        if RINGED:
            # The ringed ear as the program makes it for a model of format 5: the shaped ear, then the ring.
            ring = item.get("ring") or ""
            if len(ring) != 4:
                continue
            heard = np.concatenate([heard, np.frombuffer(bytes.fromhex(ring), np.uint8)])
        xs.append(heard.astype(np.float32) / 255)
        ys.append(CLASSES.index(OF_TRUTH[t["class"]]))
        # A loop's "generator" for leaving whole generators out is its folder: every loop comes of one of three
        # generators, and leaving a whole kind of loop out would judge the one class on what it never heard.
        gens.append(t["generator"] if t["class"] != "loop" else "loops of " + rel.split("/")[0])
        given.append(next((i for i, c in enumerate(CLASSES) if OF_TRUTH.get(item["class"]) == c), -1))
    return np.array(xs, np.float32), np.array(ys), gens, np.array(given)


def softmax(z):
    z = z - z.max(axis=1, keepdims=True)
    e = np.exp(z)
    return e / e.sum(axis=1, keepdims=True)


def row_weights(y, gens, by_generator, class_weights=None):
    """Each class counts alike, times its own weight when class_weights gives one; with by_generator also each
    generator within its class, so that a generator that made many one-shots does not speak for its whole
    class."""
    k = len(CLASSES)
    if not by_generator:
        counts = np.bincount(y, minlength=k).astype(np.float32)
        w = (len(y) / (k * np.maximum(counts, 1)))[y]
    else:
        w = np.zeros(len(y), np.float32)
        for c in range(k):
            rows = np.nonzero(y == c)[0]
            if not len(rows):
                continue
            of_gen = Counter(gens[i] for i in rows)
            for i in rows:
                w[i] = 1.0 / (len(of_gen) * of_gen[gens[i]])
        present = max(1, len(set(y.tolist())))
        w = w * len(y) / present
    if class_weights is not None:
        w = w * np.asarray(class_weights, np.float32)[y]
    return w


def train(x, y, gens, steps=3000, l2=1e-3, by_generator=False, class_weights=None):
    """Softmax regression by full-batch Adam, rows weighted by row_weights."""
    k = len(CLASSES)
    mean = x.mean(axis=0)
    scale = np.maximum(x.std(axis=0), 0.02)
    z = (x - mean) / scale
    weights = row_weights(y, gens, by_generator, class_weights)
    w = np.zeros((k, x.shape[1]), np.float32)
    b = np.zeros(k, np.float32)
    onehot = np.eye(k, dtype=np.float32)[y]
    m = [np.zeros_like(w), np.zeros_like(b)]
    v = [np.zeros_like(w), np.zeros_like(b)]
    for step in range(1, steps + 1):
        p = softmax(z @ w.T + b)
        g = (p - onehot) * weights[:, None] / len(y)
        grads = [g.T @ z + l2 * w, g.sum(axis=0)]
        for i, (param, grad) in enumerate(zip((w, b), grads)):
            m[i] = 0.9 * m[i] + 0.1 * grad
            v[i] = 0.999 * v[i] + 0.001 * grad * grad
            param -= 0.05 * (m[i] / (1 - 0.9 ** step)) / (np.sqrt(v[i] / (1 - 0.999 ** step)) + 1e-8)
    return mean, scale, w, b


def train_hidden(x, y, gens, hidden, steps=2000, l2=1e-3, by_generator=False, class_weights=None, seeds=4):
    """A hidden layer of `hidden` rectified units and a softmax layer, by full-batch Adam, rows weighted by
    row_weights; fitted `seeds` times from other starting weights and joined into one layer of seeds * hidden
    units whose logits are the fits' mean (one fit alone swings a whole held-out generator by its start)."""
    k = len(CLASSES)
    mean = x.mean(axis=0)
    scale = np.maximum(x.std(axis=0), 0.02)
    z = (x - mean) / scale
    weights = row_weights(y, gens, by_generator, class_weights)
    onehot = np.eye(k, dtype=np.float32)[y]
    layers = []
    for seed in range(seeds):
        rng = np.random.default_rng(SEED + 100 + seed)
        params = [(rng.standard_normal((hidden, x.shape[1])) * np.sqrt(2 / x.shape[1])).astype(np.float32),
                  np.zeros(hidden, np.float32),
                  (rng.standard_normal((k, hidden)) * np.sqrt(1 / hidden)).astype(np.float32),
                  np.zeros(k, np.float32)]
        m = [np.zeros_like(p) for p in params]
        v = [np.zeros_like(p) for p in params]
        for step in range(1, steps + 1):
            w1, b1, w2, b2 = params
            a = z @ w1.T + b1
            h = np.maximum(a, 0)
            g = (softmax(h @ w2.T + b2) - onehot) * weights[:, None] / len(y)
            gh = (g @ w2) * (a > 0)
            grads = [gh.T @ z + l2 * w1, gh.sum(axis=0), g.T @ h + l2 * w2, g.sum(axis=0)]
            for i, (param, grad) in enumerate(zip(params, grads)):
                m[i] = 0.9 * m[i] + 0.1 * grad
                v[i] = 0.999 * v[i] + 0.001 * grad * grad
                param -= 0.01 * (m[i] / (1 - 0.9 ** step)) / (np.sqrt(v[i] / (1 - 0.999 ** step)) + 1e-8)
        layers.append(params)
    w1 = np.concatenate([p[0] for p in layers])
    b1 = np.concatenate([p[1] for p in layers])
    w2 = np.concatenate([p[2] for p in layers], axis=1) / seeds
    b2 = np.mean([p[3] for p in layers], axis=0)
    return mean, scale, w1, b1, w2, b2


def join_layers(linear, hidden):
    """One model of format 2 whose logits are the mean of a linear model's and a hidden-layer model's (both fitted
    on the same rows, so with the same mean and scale): the linear layer reads the ear through pairs of rectified
    units that pass z and -z, which sum back to z."""
    mean, scale, w, b = linear
    _, _, w1, b1, w2, b2 = hidden
    eye = np.eye(len(mean), dtype=np.float32)
    return (mean, scale, np.concatenate([w1, eye, -eye]), np.concatenate([b1, np.zeros(2 * len(mean), np.float32)]),
            np.concatenate([w2 / 2, w / 2, -w / 2], axis=1), (b + b2) / 2)


def fit_setting(x, y, gens, setting, class_weights=None, folds=False):
    """A fit of one setting (hidden units, 0 for none; weight decay; generators weighed alike): the linear layer,
    or that joined with a hidden layer's four starts (join_layers)."""
    hidden, l2, by_generator = setting
    linear = train(x, y, gens, steps=1500 if folds else 3000, l2=l2, by_generator=by_generator,
                   class_weights=class_weights)
    if hidden == 0:
        return linear
    return join_layers(linear, train_hidden(x, y, gens, hidden, l2=l2, by_generator=by_generator,
                                            class_weights=class_weights))


def fold_job(args):
    x, y, gens, out, setting, class_weights = args
    model = fit_setting(x[~out], y[~out], [g for g, o in zip(gens, out) if not o], setting, class_weights, True)
    return predict(model, x[out])


def left_out(pool, x, y, gens, fold_of, folds, setting, class_weights=None):
    """Every row's probabilities from the fit with its own fold of generators left out, and the mean of the
    per-class rates of those answers (every class counts alike)."""
    outs = [np.array([fold_of[g] == f for g in gens]) for f in range(folds)]
    probs = np.zeros((len(y), len(CLASSES)), np.float32)
    for out, p in zip(outs, pool.map(fold_job, [(x, y, gens, out, setting, class_weights) for out in outs])):
        probs[out] = p
    right = probs.argmax(axis=1) == y
    return probs, float(np.mean([right[y == c].mean() for c in range(len(CLASSES)) if (y == c).any()]))


def pick_regularisation(x, y, gens, folds=5):
    """The setting of the linear layer (weight decay, row weighting) and the classes' own weights that do best on
    whole generators left out, fold by fold (the mean of the per-class rates, so that every class counts alike);
    then, with HIDDEN set, whether joining a hidden layer of that many units to it does better still. Gives the
    setting, its left-out probabilities and the class weights."""
    hidden = int(os.environ.get("HIDDEN", "0"))
    # (four starts of HIDDEN units and the linear layer's pass-through units, two an input: at most the program's
    # 320)
    if 4 * hidden + 2 * x.shape[1] > 320:
        raise SystemExit(f"HIDDEN is at most {(320 - 2 * x.shape[1]) // 4}")
    names = sorted(set(gens))
    fold_of = dict(zip(names, np.random.default_rng(SEED + 1).permutation(len(names)) % folds))
    best = None
    with Pool(min(folds, int(os.environ.get("WORKERS", "4")))) as pool:
        fixed = os.environ.get("DECAY")
        settings = ([(0, float(fixed), False)] if fixed else
                    [(0, l2, by_generator) for by_generator in (False, True) for l2 in (1e-3, 1e-2, 3e-2)])
        for setting in settings:
            _, l2, by_generator = setting
            probs, score = left_out(pool, x, y, gens, fold_of, folds, setting)
            print(f"weight decay {l2:g}, generators "
                  f"{'weighed alike' if by_generator else 'by count'}: {score:.3f} on left-out generators",
                  file=sys.stderr)
            # Another setting must beat the first (rows by count, the least decay) by more than the folds'
            # own wobble: near-ties flip from one library to the next, and held out the first did best.
            if best is None or score > best[1] + MARGIN:
                best = (setting, score, probs, None)
        # A class its left-out generators are often wrong for weighs more, one the others are heard as too often
        # less: each round moves every class's weight by the square root of how far its left-out rate lies from
        # the mean, and the weights kept are the round's that did best (all alike when none beat them).
        setting, score, probs = best[:3]
        weights = np.ones(len(CLASSES))
        for round_ in range(3):
            right = probs.argmax(axis=1) == y
            rates = np.array([right[y == c].mean() if (y == c).any() else 1.0 for c in range(len(CLASSES))])
            weights = weights * np.sqrt(np.mean(rates) / np.maximum(rates, 0.05))
            weights = weights / weights.mean()
            probs, score = left_out(pool, x, y, gens, fold_of, folds, setting, weights)
            print(f"class weights, round {round_ + 1}: {score:.3f} on left-out generators ("
                  + ", ".join(f"{c} {w:.2f}" for c, w in zip(CLASSES, weights)) + ")", file=sys.stderr)
            if score > best[1] + MARGIN:
                best = (setting, score, probs, weights.copy())
        # The hidden layer is joined to the linear one (the mean of their logits), with the linear layer's
        # setting, and kept only when the join beats the linear layer alone on the same folds by the margin.
        if hidden:
            setting = (hidden,) + best[0][1:]
            probs, score = left_out(pool, x, y, gens, fold_of, folds, setting, best[3])
            print(f"joined with {hidden} hidden units (four starts): {score:.3f} on left-out generators, the linear "
                  f"layer alone {best[1]:.3f}", file=sys.stderr)
            if score > best[1] + MARGIN:
                best = (setting, score, probs, best[3])
    return best[0], best[2], best[3]


def predict(model, x):
    """The classes' probabilities by a linear model (mean, scale, w, b) or one with a hidden layer (mean, scale,
    hidden w, hidden b, w, b)."""
    mean, scale = model[:2]
    z = (x - mean) / scale
    if len(model) == 6:
        z = np.maximum(z @ model[2].T + model[3], 0)
    w, b = model[-2:]
    return softmax(z @ w.T + b)


def fitting_scan(program, library_dir, work):
    """The scan without a model of one library, kept beside its work, so that fitting again (REUSE_SCAN=1) needn't
    scan again."""
    kept = os.path.join(work, "fitting-scan.json")
    if os.environ.get("REUSE_SCAN") == "1" and os.path.exists(kept):
        return json.load(open(kept))
    items, _, took = scan(program, os.path.join(library_dir, "library"), work)
    print(f"scanned {len(items)} items in {took:.0f} s", file=sys.stderr)
    with open(kept + ".part", "w") as f:
        json.dump(items, f)
    os.replace(kept + ".part", kept)
    return items


def fit(program, library_dir, work, model_out, *more):
    # More libraries (each LIBRARY_DIR WORK_DIR, other draws of the same makers) add their rows: one draw carries
    # its own luck. A generator keeps its name in every draw, so its rows of all of them fall in the same fold.
    if len(more) % 2:
        raise SystemExit("each further library needs its work folder after it")
    pairs = [(library_dir, work)] + list(zip(more[::2], more[1::2]))
    parts = [ear_rows(fitting_scan(program, d, w), truth_of(d),
                      lambda t: not held(t) and t["generator"] not in LEAVE_OUT) for d, w in pairs]
    for (d, _), part in zip(pairs, parts):
        if not len(part[1]):
            raise SystemExit(f"{d}: no one-shot of a fitted generator has an ear to fit on")
    x, y, given = (np.concatenate([part[i] for part in parts]) for i in (0, 1, 3))
    gens = [g for part in parts for g in part[2]]
    # The thresholds are chosen on the answers for generators left out, every generator once (the folds that
    # picked the weight decay), so that they speak for unseen material; a single set of generators left out made
    # them hang on which few were drawn (all three synthesised bass notes at once moved `use_from` from 0.55 to
    # 0.75).
    names = sorted(set(gens))
    setting, probe, class_weights = pick_regularisation(x, y, gens)
    top, right = probe.max(axis=1), probe.argmax(axis=1) == y
    # `use_from` is where the model's class takes over from the rest of the analysis (the tagger's labels, the
    # folders, the profile): the threshold at which that mix is right for most of the left-out one-shots, each
    # class alike, as the scan without a model answered them.
    rules_right = given == y
    use_from, best = 0.5, -1.0
    for t in np.arange(0.30, 0.96, 0.01):
        mixed = np.where(top >= t, right, rules_right)
        score = float(np.mean([mixed[y == c].mean() for c in range(len(CLASSES)) if (y == c).any()]))
        if score > best + 1e-4:
            use_from, best = float(t), score
    print(f"the scan without a model: {np.mean([rules_right[y == c].mean() for c in range(len(CLASSES)) if (y == c).any()]):.3f}; "
          f"with the model from {use_from:.2f}: {best:.3f} (mean of the per-class rates, generators left out)",
          file=sys.stderr)
    for lo, hi in ((0, 0.4), (0.4, 0.5), (0.5, 0.6), (0.6, 0.7), (0.7, 0.8), (0.8, 0.9), (0.9, 1.01)):
        rows = (top >= lo) & (top < hi)
        if rows.any():
            print(f"  top probability {lo:.1f} to {min(hi, 1):.1f}: {rows.sum()} answers, {right[rows].mean():.2f} right, "
                  f"the scan without a model {rules_right[rows].mean():.2f}", file=sys.stderr)
    # (0.99 when no level is that sure: a fit whose left-out answers are seldom right above any level)
    sure_from = 0.99
    for t in np.arange(use_from, 1.0, 0.01):
        above = top >= t
        if above.sum() >= 20 and right[above].mean() >= 0.98:
            sure_from = float(t)
            break
    print(f"checked on every generator left out once: {right.mean():.3f} right; use from {use_from:.2f}, "
          f"sure from {sure_from:.2f}", file=sys.stderr)
    fitted = fit_setting(x, y, gens, setting, class_weights)
    mean, scale, w, b = fitted[0], fitted[1], fitted[-2], fitted[-1]

    def floats(values):
        return [float(np.float32(v)) for v in values]

    # Format 1 is the linear layer alone; format 2 carries the hidden layer before it; format 3 is either over the
    # ear with its shape, format 4 over the ear with its shape and pitch, format 5 over the ear with its shape and ring.
    model = {"format": 5 if RINGED else 4 if PITCHED else 3 if SHAPED else 1 if len(fitted) == 4 else 2, "classes": CLASSES, "mean": floats(mean),
             "scale": floats(scale)}
    if len(fitted) == 6:
        model["hidden_w"] = [floats(row) for row in fitted[2]]
        model["hidden_b"] = floats(fitted[3])
    model.update({"w": [floats(row) for row in w], "b": floats(b),
                  "use_from": float(np.float32(round(use_from, 2))),
                  "sure_from": float(np.float32(round(sure_from, 2))),
                  "held_back": "held-back synthesised variants, Hydrogen kits, General MIDI kit and programs, and voices"})
    with open(model_out + ".part", "w") as f:
        json.dump(model, f, separators=(",", ":"))
    os.replace(model_out + ".part", model_out)
    weighed = "each class alike" if class_weights is None else "class weights " + ", ".join(
        f"{c} {v:.2f}" for c, v in zip(CLASSES, class_weights))
    hidden, l2, by_generator = setting
    print(f"fitted on {len(y)} one-shots of {len(names)} generators, "
          f"{str(hidden) + ' hidden units joined to the linear layer (' + str(len(fitted[3])) + ' units in all)' if hidden else 'the linear layer alone'}"
          f", weight decay {l2:g}, generators "
          f"{'weighed alike' if by_generator else 'by count'}, {weighed}: "
          f"{dict(Counter(CLASSES[i] for i in y))}",
          file=sys.stderr)


def judge(program, library_dir, work):
    library = os.path.join(library_dir, "library")
    truth = truth_of(library_dir)
    items, lines, took = scan(program, library, work, ["sample_duplicates", json.dumps({"root": library})])
    summary, groups = lines[0], lines[1]
    print(f"scan: {summary['files']} files, {summary['samples']} samples in {took:.0f} s "
          f"({summary['files'] / took:.0f} files a second)")
    # Classes of one-shots named neutrally, held out and all.
    for title, want in (("held-out", lambda t: t["held"]),
                        ("fitted-on", lambda t: not t["held"] and t["generator"] not in LEAVE_OUT)):
        per = defaultdict(lambda: [0, 0])
        for rel, t in truth.items():
            if t["class"] == "loop" or "duplicateOf" in t or t["named"] or not want(t) or rel not in items:
                continue
            per[t["class"]][1] += 1
            per[t["class"]][0] += items[rel]["class"] == t["class"]
        right = sum(r for r, _ in per.values())
        total = sum(n for _, n in per.values())
        print(f"{title} one-shots named neutrally: {right}/{total} = {right / max(total, 1):.1%} right")
        for cls in OF_TRUTH:
            if per[cls][1]:
                print(f"  {cls:10s} {per[cls][0]:5d}/{per[cls][1]:5d} = {per[cls][0] / per[cls][1]:.1%}")
        wrong = Counter((t["class"], items[rel]["class"]) for rel, t in truth.items()
                        if rel in items and want(t) and t["class"] != "loop" and "duplicateOf" not in t
                        and not t["named"] and items[rel]["class"] != t["class"])
        print("  most confused:", ", ".join(f"{a}→{b} {n}" for (a, b), n in wrong.most_common(8)))
        # How the dressing of a one-shot (faint, in a room) moves it; libraries made before it carry neither mark.
        for dressed, has in (("plain", lambda t: not (t.get("faint") or t.get("room") or t.get("cut")
                                                      or t.get("processed"))),
                             ("faint", lambda t: t.get("faint")), ("in a room", lambda t: t.get("room")),
                             ("cut short", lambda t: t.get("cut")), ("processed", lambda t: t.get("processed")),
                             ("dressed only as libraries before were (neither cut short nor processed)",
                              lambda t: not t.get("cut") and not t.get("processed"))):
            rows = [(t, items[rel]) for rel, t in truth.items() if rel in items and want(t) and has(t)
                    and t["class"] != "loop" and "duplicateOf" not in t and not t["named"]]
            if rows:
                ok = sum(item["class"] == t["class"] for t, item in rows)
                print(f"  {dressed}: {ok}/{len(rows)} = {ok / len(rows):.1%}")
        if title == "held-out":
            got_classes = list(OF_TRUTH) + ["loop"]
            print("  confusion (rows the truth, columns the class given):")
            print("  " + " " * 10 + "".join(f"{c[:6]:>7s}" for c in got_classes))
            for cls in OF_TRUTH:
                row = Counter(items[rel]["class"] for rel, t in truth.items()
                              if rel in items and want(t) and t["class"] == cls and "duplicateOf" not in t
                              and not t["named"])
                if row:
                    print(f"  {cls:10s}" + "".join(f"{row[c]:7d}" for c in got_classes))
    # Loops.
    by_style = defaultdict(lambda: [0, 0, 0])
    keys = defaultdict(lambda: [0, 0])
    for rel, t in truth.items():
        if t["class"] != "loop" or "duplicateOf" in t or rel not in items:
            continue
        item = items[rel]
        s = by_style[t["named"]]
        s[2] += 1
        s[1] += item["class"] == "loop"
        s[0] += item["class"] == "loop" and item["bpm"] is not None and abs(item["bpm"] - t["bpm"]) <= 1.0
        if t["key"]:
            # A key written only as its tonic ("F") is no key the name reader takes: it counts as heard.
            in_name = t["keyInName"] and t["named"] != "neutral" and (t["key"]["mode"] == "minor" or "maj" in rel)
            k = keys["in name" if in_name else "by sound"]
            k[1] += 1
            got = item.get("key")
            k[0] += bool(got) and got["tonic"] == t["key"]["tonic"] and got["mode"] == t["key"]["mode"]
    for style, (tempo, loop, n) in sorted(by_style.items()):
        print(f"loops named {style}: {loop}/{n} found as loops, {tempo}/{n} = {tempo / n:.1%} within 1 BPM")
    # The short loops of the held-out folders, which only the model can hear as loops, and what else they were.
    short = [items[rel]["class"] for rel, t in truth.items() if t["class"] == "loop" and "duplicateOf" not in t
             and held(t) and rel in items and t["secs"] <= 2 and t["named"] == "neutral"]
    if short:
        print(f"held-out loops of at most 2 s named neutrally: {short.count('loop')}/{len(short)} found as loops; "
              + ", ".join(f"{c} {n}" for c, n in Counter(short).most_common() if c != "loop"))
    for where, (right, n) in sorted(keys.items()):
        print(f"keyed loops, key {where}: {right}/{n} = {right / n:.1%} right")
    # Planted duplicates: each copy must share a group with its original.
    group_of = {}
    id_of = {rel: item["id"] for rel, item in items.items()}
    for g in groups:
        for member in g["members"]:
            group_of[member] = g["id"]
    planted = [(rel, t["duplicateOf"], t["exactCopy"]) for rel, t in truth.items() if "duplicateOf" in t]
    found = sum(1 for rel, src, _ in planted if rel in id_of and src in id_of and
                group_of.get(id_of[rel]) is not None and group_of.get(id_of[rel]) == group_of.get(id_of[src]))
    exact = sum(1 for _, _, e in planted if e)
    print(f"planted duplicates: {found}/{len(planted)} found ({exact} byte copies, {len(planted) - exact} re-saved); "
          f"{len(groups)} groups")


def main():
    what = sys.argv[1]
    if what == "fit" and len(sys.argv) >= 6:
        fit(*sys.argv[2:])
    elif what == "judge":
        judge(*sys.argv[2:5])
    else:
        raise SystemExit("usage: fit_sample_classes.py fit PROGRAM LIBRARY_DIR WORK_DIR MODEL_OUT "
                         "[LIBRARY_DIR WORK_DIR]...\n       fit_sample_classes.py judge PROGRAM LIBRARY_DIR WORK_DIR")


if __name__ == "__main__":
    main()
