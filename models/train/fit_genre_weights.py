# Fits one weight per genre for the mean of several music networks (models/music.md): each window's genre
# probabilities p become w*p / sum(w*p), the file's genre the largest of their mean over its windows, as the program
# reads them. The log-weights x (w = e^x) start at 0 and are fitted on the held-out files of the given folders
# together, genre by genre in label order, each over the grid -1.0, -0.9, ..., 1.0 (the value naming the most
# genres, ties to the smaller |x|, then to the current value), three sweeps. Writes them as JSON for merge_music.py.
#
#   fit_genre_weights.py HELD_DIR[,HELD_DIR...] OUT.json A/music.pt B/music.pt...    (Debian's /usr/bin/python3)
import json, os, sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train_music as tm  # noqa: E402

GRID = [round(v / 10, 1) for v in range(-10, 11)]
SWEEPS = 3


def held_genres(folder, models, genres):
    """The mean genre probabilities of `models` on each window of the folder's held-out files, the file of each
    window, the file count and each file's true genre."""
    meta, hx, owner = tm.held_windows(folder)
    probs = np.mean([tm.run(m, hx)[0] for m in models], 0)
    truth = np.array([genres.index(c["genre"]) for c in meta["clips"]])
    return probs, owner, len(meta["clips"]), truth


def named(x, sets):
    """How many files of all the sets the log-weights `x` name the genre of."""
    w = np.exp(x)
    right = 0
    for probs, owner, files, truth in sets:
        p = probs * w
        p = p / p.sum(1, keepdims=True)
        right += int((tm.file_scores(p, owner, files).argmax(1) == truth).sum())
    return right


def fit(sets, count):
    x = np.zeros(count)
    for _ in range(SWEEPS):
        for k in range(count):
            best, best_key = x[k], None
            for v in GRID:
                y = x.copy()
                y[k] = v
                key = (named(y, sets), -abs(v), v == x[k])
                if best_key is None or key > best_key:
                    best, best_key = v, key
            x[k] = best
    return x


def main():
    folders, out, weights = sys.argv[1].split(","), sys.argv[2], sys.argv[3:]
    if not weights:
        sys.exit("fit_genre_weights.py needs at least one trained network")
    torch.set_num_threads(int(os.environ.get("MUSIC_THREADS", "5")))
    meta = json.load(open(os.path.join(folders[0], "held.json")))
    genres, moods = meta["genres"], meta["moods"]
    models = tm.load_networks(weights, genres, moods)
    sets = [held_genres(folder, models, genres) for folder in folders]
    x = fit(sets, len(genres))
    print("genres named on %s: %d unweighted, %d weighted" % (",".join(folders), named(np.zeros(len(genres)), sets),
                                                             named(x, sets)))
    with open(out + ".part", "w") as f:
        json.dump({"genres": genres, "logWeights": [float(v) for v in x]}, f, indent=1)
        f.write("\n")
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
