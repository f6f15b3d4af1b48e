# Checks that the training templates of MUSIC_KINDS (the kinds, and the kinds with their counterparts) leave the
# held-out clips sample for sample what they are without the setting, that adding them keeps each training clip's
# genre and mood, and that a rendering of them alone ("only", "counter-only") makes training clips of those
# templates alone, each of its genre. Exits non-zero on the first clip that breaks a rule.
#
#   check_music_kinds.py [SEED] [COUNT] [WORKERS]     (Debian's /usr/bin/python3; COUNT clips of each split)
import os, sys
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_music_data as data  # noqa: E402


SETTINGS = ("0", "1", "only", "counter", "counter-only")


def each(job):
    """The clip made with each value of the setting."""
    out = []
    for kinds in SETTINGS:
        data.KINDS = kinds
        out.append(data.make_clip(job))
    return job, out


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 51
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2 * len(data.GENRES)
    workers = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    names = {g: {v["name"] for v in vs} for g, vs in data.KIND_TEMPLATES.items()}
    counter = {g: {v["name"] for v in vs} for g, vs in data.COUNTER_TEMPLATES.items()}
    both = {g: names.get(g, set()) | counter.get(g, set()) for g in data.COUNTER_GENRES}
    held_names = {v[-1]["name"] for v in data.TEMPLATES.values()}
    trained = {v["name"] for vs in data.TEMPLATES.values() for v in vs[:-1]} | \
        {v["name"] for vs in data.TRAIN_TEMPLATES.values() for v in vs}
    if any(n in held_names for ns in both.values() for n in ns):
        sys.exit("kinds: a template shares its name with a held-out variant")
    if any(n in trained or n in names.get(g, ()) for g, ns in counter.items() for n in ns):
        sys.exit("kinds: a counterpart shares its name with another training template")
    programs = {q for vs in data.COUNTER_TEMPLATES.values() for v in vs
                for q in v["progs"]["chords"] + v["progs"]["bass"] + (v["lead"] or [])}
    if programs & data.HELD_PROGRAMS or any(k in data.HELD_KITS for vs in data.COUNTER_TEMPLATES.values()
                                            for v in vs for k in (v["kits"] or [])):
        sys.exit("kinds: a counterpart plays a held-out program or kit")
    jobs = [(i, split, seed) for split in ("held", "train") for i in range(count)]
    kinds = counters = 0
    with Pool(workers) as pool:
        for (index, split, _), clips in pool.imap_unordered(each, jobs):
            (x0, m0), (x1, m1), (x2, m2), (x3, m3), (x4, m4) = clips
            where = "%s clip %d" % (split, index)
            if split == "held":
                if not all(np.array_equal(x0, x) and m0 == m for x, m in clips[1:]):
                    sys.exit("kinds: %s differs with the setting" % where)
                continue
            for m in (m1, m3):
                if m0["genre"] != m["genre"] or m0["mood"] != m["mood"]:
                    sys.exit("kinds: %s is no longer the same genre or mood with the kinds added" % where)
            kinds += m1["source"].split(":")[2] in names.get(m1["genre"], ()) if ":" in m1["source"] else 0
            counters += m3["source"].split(":")[2] in counter.get(m3["genre"], ()) if ":" in m3["source"] else 0
            for m, turns, allowed in ((m2, data.KIND_GENRES, names), (m4, data.COUNTER_GENRES, both)):
                source = m["source"].split(":")
                if m["genre"] != turns[index % len(turns)] or source[0] != "template" \
                        or source[1] != m["genre"] or source[2] not in allowed[m["genre"]]:
                    sys.exit("kinds: %s of the kinds alone is %s, %s" % (where, m["genre"], m["source"]))
    print("kinds: %d held-out clips unchanged by every setting; with the kinds added %d of %d training clips are "
          "theirs, with the counterparts too %d are counterparts; the kinds alone, and with their counterparts, "
          "make only theirs" % (count, kinds, count, counters))


if __name__ == "__main__":
    main()
