# Checks that the varied playing of training clips (MUSIC_VARY) leaves the held-out clips sample for sample what
# they are without it, and that it does vary the training clips it reaches while keeping what each clip is (its
# genre, mood, length and source style). Exits non-zero on the first clip that breaks a rule.
#
#   check_music_vary.py [SEED] [COUNT] [WORKERS]     (Debian's /usr/bin/python3; COUNT clips of each split)
import os, sys
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_music_data as data  # noqa: E402


def both(job):
    """The clip made without the setting and with it."""
    out = []
    for vary in (False, True):
        data.VARY = vary
        out.append(data.make_clip(job))
    return job, out


def style(meta):
    parts = meta["source"].split(":")
    return parts[:2] if parts[0] == "mma" else parts[:3]


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 51
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2 * len(data.GENRES)
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    jobs = [(i, split, seed) for split in ("held", "train") for i in range(count)]
    varied = 0
    with Pool(workers) as pool:
        for (index, split, _), ((x0, m0), (x1, m1)) in pool.imap_unordered(both, jobs):
            where = "%s clip %d" % (split, index)
            if split == "held":
                if not (np.array_equal(x0, x1) and m0 == m1):
                    sys.exit("varied playing: %s differs with the setting" % where)
                continue
            kept = ("genre", "mood", "seconds")
            if any(m0[k] != m1[k] for k in kept) or style(m0) != style(m1):
                sys.exit("varied playing: %s is no longer the same genre, mood, length or style" % where)
            if "varied" in m0 or "varied" not in m1:
                sys.exit("varied playing: %s does not say what it varied" % where)
            varied += m1["varied"] != "" and not np.array_equal(x0, x1)
    if varied < count // 2:
        sys.exit("varied playing: only %d of %d training clips vary" % (varied, count))
    print("varied playing: %d held-out clips unchanged, %d of %d training clips varied" % (count, varied, count))


if __name__ == "__main__":
    main()
