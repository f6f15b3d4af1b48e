# Judges a finished music model (the five files in MODEL_DIR, run through OpenCV's dnn as the program runs it) on
# the held-out files of a make_music_data.py folder: the top genre and mood of each file from the mean of its
# windows' probabilities, with both confusion matrices. Lets one held-out set judge models made from different
# material, e.g. the shipped model against a new one. It also checks the text bank against the embedding: each
# file's embedding (the unit-length mean of its windows', as the program makes it) names the label whose bank
# vector is nearest (largest dot product); a bank made from another model's embedding names few files right.
#
#   eval_music.py MODEL_DIR DATA_DIR     (Debian's /usr/bin/python3, python3-opencv)
import json, os, sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train_music as tm  # noqa: E402


def main():
    model_dir, data = sys.argv[1], sys.argv[2]
    import cv2
    labels = json.load(open(os.path.join(model_dir, "music_labels.json")))
    genres, moods = labels["genres"], labels["moods"]
    net = cv2.dnn.readNetFromONNX(os.path.join(model_dir, "music.onnx"))
    held_meta, hx, owner = tm.held_windows(data)
    pg, pm, pe = [], [], []
    for a in range(len(hx)):
        net.setInput(np.ascontiguousarray(hx[a:a + 1]), "mel")
        g, m, e = net.forward(["genre", "mood", "embedding"])
        pg.append(g[0])
        pm.append(m[0])
        pe.append(e[0])
    files = len(held_meta["clips"])
    g = tm.file_scores(np.array(pg), owner, files).argmax(1)
    m = tm.file_scores(np.array(pm), owner, files).argmax(1)
    tg = np.array([genres.index(c["genre"]) for c in held_meta["clips"]])
    tmood = np.array([moods.index(c["mood"]) for c in held_meta["clips"]])
    print("%s on %s: genre %d / %d = %.1f %%, mood %d / %d = %.1f %%" % (
        model_dir, data, (g == tg).sum(), files, 100 * (g == tg).mean(), (m == tmood).sum(), files,
        100 * (m == tmood).mean()))
    print("genre confusion\n" + tm.markdown(tm.confusion(tg, g, genres), genres))
    print("mood confusion\n" + tm.markdown(tm.confusion(tmood, m, moods), moods))

    bank = json.load(open(os.path.join(model_dir, "music_text_bank.json")))
    rows = np.fromfile(os.path.join(model_dir, "music_text_bank.f32"), "<f4").reshape(-1, bank["dimension"])
    emb = tm.file_scores(np.array(pe), owner, files)
    emb /= np.linalg.norm(emb, axis=1, keepdims=True) + 1e-12
    named = []
    for task, names, truth in (("genre", genres, tg), ("mood", moods, tmood)):
        near = np.full((files, len(names)), -np.inf)
        for entry, row in zip(bank["entries"], rows):
            if entry["task"] == task:
                k = names.index(entry["label"])
                near[:, k] = np.maximum(near[:, k], emb @ row)
        right = (near.argmax(1) == truth).sum()
        named.append("%s %d / %d = %.1f %%" % (task, right, files, 100 * right / files))
    print("text bank, nearest label vector: " + ", ".join(named))


if __name__ == "__main__":
    main()
