# Checks that the training templates of MUSIC_KINDS (the kinds, the kinds with their counterparts, and with all of
# them) leave the held-out clips sample for sample what they are without the setting, that adding them keeps each
# training clip's genre and mood, that no counterpart plays a held-out program or kit, and that a rendering of them
# alone ("only", "counter-only", "all-only") makes training clips of those templates alone, each of its genre.
# Exits non-zero on the first clip that breaks a rule.
#
#   check_music_kinds.py [SEED] [COUNT] [WORKERS]     (Debian's /usr/bin/python3; COUNT clips of each split)
import os, sys
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_music_data as data  # noqa: E402


SETTINGS = ("0", "1", "only", "counter", "counter-only", "all", "all-only")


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
    more = {g: {v["name"] for v in vs} for g, vs in data.MORE_COUNTER_TEMPLATES.items()}
    both = {g: names.get(g, set()) | counter.get(g, set()) for g in data.COUNTER_GENRES}
    every = {g: names.get(g, set()) | counter.get(g, set()) | more.get(g, set()) for g in data.ALL_COUNTER_GENRES}
    held_names = {v[-1]["name"] for v in data.TEMPLATES.values()}
    trained = {v["name"] for vs in data.TEMPLATES.values() for v in vs[:-1]} | \
        {v["name"] for vs in data.TRAIN_TEMPLATES.values() for v in vs}
    if any(n in held_names for ns in every.values() for n in ns):
        sys.exit("kinds: a template shares its name with a held-out variant")
    if any(n in trained or n in names.get(g, ()) for g, ns in counter.items() for n in ns) or \
            any(n in trained or n in both.get(g, ()) for g, ns in more.items() for n in ns):
        sys.exit("kinds: a counterpart shares its name with another training template")
    added = [v for table in (data.COUNTER_TEMPLATES, data.MORE_COUNTER_TEMPLATES) for vs in table.values() for v in vs]
    programs = {q for v in added for q in v["progs"]["chords"] + v["progs"]["bass"] + (v["lead"] or [])}
    if programs & data.HELD_PROGRAMS or any(k in data.HELD_KITS for v in added for k in (v["kits"] or [])):
        sys.exit("kinds: a counterpart plays a held-out program or kit")
    # training skips the held-out tempo bands, so a counterpart whose tempi all lie in one could never be played
    if any(v["tempo"] and all(data.held_tempo(t) for t in range(v["tempo"][0], v["tempo"][1] + 1)) for v in added):
        sys.exit("kinds: a counterpart's tempi all lie in the held-out bands")
    jobs = [(i, split, seed) for split in ("held", "train") for i in range(count)]
    kinds = counters = mores = 0
    with Pool(workers) as pool:
        for (index, split, _), clips in pool.imap_unordered(each, jobs):
            (x0, m0), (x1, m1), (x2, m2), (x3, m3), (x4, m4), (x5, m5), (x6, m6) = clips
            where = "%s clip %d" % (split, index)
            if split == "held":
                if not all(np.array_equal(x0, x) and m0 == m for x, m in clips[1:]):
                    sys.exit("kinds: %s differs with the setting" % where)
                continue
            for m in (m1, m3, m5):
                if m0["genre"] != m["genre"] or m0["mood"] != m["mood"]:
                    sys.exit("kinds: %s is no longer the same genre or mood with the kinds added" % where)
            kinds += m1["source"].split(":")[2] in names.get(m1["genre"], ()) if ":" in m1["source"] else 0
            counters += m3["source"].split(":")[2] in counter.get(m3["genre"], ()) if ":" in m3["source"] else 0
            mores += m5["source"].split(":")[2] in more.get(m5["genre"], ()) if ":" in m5["source"] else 0
            for m, turns, allowed in ((m2, data.KIND_GENRES, names), (m4, data.COUNTER_GENRES, both),
                                      (m6, data.ALL_COUNTER_GENRES, every)):
                source = m["source"].split(":")
                if m["genre"] != turns[index % len(turns)] or source[0] != "template" \
                        or source[1] != m["genre"] or source[2] not in allowed[m["genre"]]:
                    sys.exit("kinds: %s of the kinds alone is %s, %s" % (where, m["genre"], m["source"]))
    print("kinds: %d held-out clips unchanged by every setting; with the kinds added %d of %d training clips are "
          "theirs, with the counterparts too %d are counterparts, with all of them %d are the later counterparts; "
          "the kinds alone, with their counterparts or with all of them, make only theirs"
          % (count, kinds, count, counters, mores))


if __name__ == "__main__":
    main()
