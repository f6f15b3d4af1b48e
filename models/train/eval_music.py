# Judges a finished music model (the five files in MODEL_DIR, run through OpenCV's dnn as the program runs it) on
# the held-out files of a make_music_data.py folder: the top genre and mood of each file from the mean of its
# windows' probabilities, with both confusion matrices. Lets one held-out set judge models made from different
# material, e.g. the shipped model against a new one.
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
    pg, pm = [], []
    for a in range(len(hx)):
        net.setInput(np.ascontiguousarray(hx[a:a + 1]), "mel")
        g, m = net.forward(["genre", "mood"])
        pg.append(g[0])
        pm.append(m[0])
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


if __name__ == "__main__":
    main()
