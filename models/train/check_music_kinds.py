# Checks that the training templates of MUSIC_KINDS leave the held-out clips sample for sample what they are
# without the setting, and that a rendering of the kinds alone ("only") makes training clips of those templates
# alone, each of its genre. Exits non-zero on the first clip that breaks a rule.
#
#   check_music_kinds.py [SEED] [COUNT] [WORKERS]     (Debian's /usr/bin/python3; COUNT clips of each split)
import os, sys
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_music_data as data  # noqa: E402


def each(job):
    """The clip made with each value of the setting."""
    out = []
    for kinds in ("0", "1", "only"):
        data.KINDS = kinds
        out.append(data.make_clip(job))
    return job, out


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 51
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2 * len(data.GENRES)
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    names = {g: {v["name"] for v in vs} for g, vs in data.KIND_TEMPLATES.items()}
    held_names = {v[-1]["name"] for v in data.TEMPLATES.values()}
    if any(n in held_names for ns in names.values() for n in ns):
        sys.exit("kinds: a template shares its name with a held-out variant")
    jobs = [(i, split, seed) for split in ("held", "train") for i in range(count)]
    kinds = 0
    with Pool(workers) as pool:
        for (index, split, _), ((x0, m0), (x1, m1), (x2, m2)) in pool.imap_unordered(each, jobs):
            where = "%s clip %d" % (split, index)
            if split == "held":
                if not (np.array_equal(x0, x1) and np.array_equal(x0, x2) and m0 == m1 == m2):
                    sys.exit("kinds: %s differs with the setting" % where)
                continue
            if m0["genre"] != m1["genre"] or m0["mood"] != m1["mood"]:
                sys.exit("kinds: %s is no longer the same genre or mood with the kinds added" % where)
            kinds += m1["source"].split(":")[2] in names.get(m1["genre"], ()) if ":" in m1["source"] else 0
            source = m2["source"].split(":")
            if m2["genre"] != data.KIND_GENRES[index % len(data.KIND_GENRES)] or source[0] != "template" \
                    or source[1] != m2["genre"] or source[2] not in names[m2["genre"]]:
                sys.exit("kinds: %s of the kinds alone is %s, %s" % (where, m2["genre"], m2["source"]))
    print("kinds: %d held-out clips unchanged; with the kinds added %d of %d training clips are theirs; the kinds "
          "alone make only theirs" % (count, kinds, count))


if __name__ == "__main__":
    main()
