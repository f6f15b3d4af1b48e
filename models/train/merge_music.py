# Makes the music model from several networks trained by train_music.py (each OUT_DIR/music.pt, trained with its own
# seed): one ONNX graph whose genre and mood are the mean of the networks' probabilities and whose embedding is
# their embeddings side by side. Judges it on the held-out files and writes the five files the program reads
# (models/music.md), the text bank made from the merged embedding.
#
#   merge_music.py DATA_DIR[,DATA_DIR...] OUT_DIR A/music.pt B/music.pt...    (Debian's /usr/bin/python3)
#
# The DATA_DIRs are those the networks were trained on; the first holds the held-out files.
import os, sys

import torch
import torch.nn as nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train_music as tm  # noqa: E402

LARGEST_EMBEDDING = 512  # the program refuses a model whose embedding is longer (a learnt tag layer reads 512)


class Mean(nn.Module):
    """The networks' genre and mood probabilities averaged (still summing to 1) and their embeddings joined."""

    def __init__(s, models):
        super().__init__()
        s.models = nn.ModuleList(models)

    def forward(s, x):
        outs = [m(x) for m in s.models]
        share = 1.0 / len(outs)
        genre = sum(o[0] for o in outs) * share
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
    models = []
    for path in weights:
        state = torch.load(path)
        m = tm.MusicNet(len(genres), len(moods), tm.width_of(state))
        m.load_state_dict(state)
        models.append(m.eval())
    model = Mean(models).eval()
    held_meta, hx, owner = tm.held_windows(folders[0])
    for path, m in zip(weights, models):
        hg, hm, _, _ = tm.judge(m, held_meta, hx, owner, genres, moods)
        print("%s alone: held-out genre %.3f, mood %.3f" % (path, hg, hm))
    print("the mean of %d networks" % len(models))
    tm.finish(model, out, clips, mel, start, held_meta, hx, owner, genres, moods)


if __name__ == "__main__":
    main()
