# Makes the music model from several networks trained by train_music.py (each OUT_DIR/music.pt, trained with its own
# seed): one ONNX graph whose genre and mood are the mean of the networks' probabilities and whose embedding is
# their embeddings side by side. Judges it on the held-out files and writes the five files the program reads
# (models/music.md), the text bank made from the merged embedding.
#
#   merge_music.py DATA_DIR[,DATA_DIR...] OUT_DIR A/music.pt B/music.pt...    (Debian's /usr/bin/python3)
#
# MUSIC_GENRE_WEIGHTS names a file of genre log-weights made by fit_genre_weights.py, which the graph then applies.
#
# The DATA_DIRs are those the networks were trained on; the first holds the held-out files.
import json, os, sys

import torch
import torch.nn as nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train_music as tm  # noqa: E402

LARGEST_EMBEDDING = 512  # the program refuses a model whose embedding is longer (a learnt tag layer reads 512)


class Mean(nn.Module):
    """The networks' genre and mood probabilities averaged (still summing to 1) and their embeddings joined; with
    genre log-weights x (fit_genre_weights.py), each window's genre probabilities p become e^x p / sum(e^x p)."""

    def __init__(s, models, genre_shift=None):
        super().__init__()
        s.models = nn.ModuleList(models)
        s.register_buffer("genre_shift", genre_shift if genre_shift is not None else torch.zeros(0))

    def forward(s, x):
        outs = [m(x) for m in s.models]
        share = 1.0 / len(outs)
        genre = sum(o[0] for o in outs) * share
        if s.genre_shift.numel() > 0:
            # A softmax of the logarithm shifted: the same as weighting and dividing by the sum, in steps OpenCV's
            # importer reads. The tiny floor keeps a probability that underflowed to 0 out of the logarithm's pole.
            genre = torch.softmax(torch.log(genre + 1e-12) + s.genre_shift, 1)
        mood = sum(o[1] for o in outs) * share
        return genre, mood, torch.cat([o[2] for o in outs], 1)


def main():
    data, out, weights = sys.argv[1], sys.argv[2], sys.argv[3:]
    if len(weights) < 1:
        sys.exit("merge_music.py needs at least one trained network")
    if len(weights) * tm.EMBEDDING > LARGEST_EMBEDDING:
        sys.exit("merge_music.py can merge at most %d networks: their embeddings side by side must fit the %d numbers "
                 "the program reads" % (LARGEST_EMBEDDING // tm.EMBEDDING, LARGEST_EMBEDDING))
    torch.manual_seed(tm.SEED)
    torch.set_num_threads(int(os.environ.get("MUSIC_THREADS", "5")))
    os.makedirs(out, exist_ok=True)
    folders = data.split(",")
    meta, clips, mel, start = tm.load(folders)
    genres, moods = meta["genres"], meta["moods"]
    models = tm.load_networks(weights, genres, moods)
    shift = None
    if os.environ.get("MUSIC_GENRE_WEIGHTS"):
        fitted = json.load(open(os.environ["MUSIC_GENRE_WEIGHTS"]))
        if fitted["genres"] != genres:
            sys.exit("the genre weights were fitted for other genres than these networks name")
        shift = torch.tensor(fitted["logWeights"], dtype=torch.float32)
        print("genre log-weights: " + ", ".join("%s %+.1f" % (g, v) for g, v in zip(genres, fitted["logWeights"]) if v))
    model = Mean(models, shift).eval()
    held_meta, hx, owner = tm.held_windows(folders[0])
    for path, m in zip(weights, models):
        hg, hm, _, _ = tm.judge(m, held_meta, hx, owner, genres, moods)
        print("%s alone: held-out genre %.3f, mood %.3f" % (path, hg, hm))
    print("the mean of %d networks" % len(models))
    tm.finish(model, out, clips, mel, start, held_meta, hx, owner, genres, moods)


if __name__ == "__main__":
    main()
