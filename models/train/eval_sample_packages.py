# Judges the sample scan on Debian's one-shot and loop packages (sonic-pi-samples, lmms-common), for judging only:
# never trained on, never kept. Each file whose name and folder say its class clearly is copied under a neutral
# name ("Audio 0001.flac" in "Pack 01") into a folder of the work dir, so that only the sound can name it; the
# program scans that folder (vorn-audio invoke scan_samples, its installed model included) and the class and the
# instrument group it gives are compared with what the package's own names say. A second scan reads the packages
# where they lie, names included, as a user would.
#
#   eval_sample_packages.py PROGRAM WORK_DIR
#
# Debian's /usr/bin/python3; files of packages that aren't installed are left out.
import collections, json, os, re, shutil, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fit_sample_classes import scan  # noqa: E402

SONIC_PI = "/usr/share/sonic-pi/samples"
LMMS = "/usr/share/lmms/samples"

# (package folder, pattern on the path below it, class the names give, group or None for a loop of unclear part)
RULES = [
    (SONIC_PI, r"^(bd_|drum_bass_|drum_heavy_kick|elec_(hollow|soft)_kick)", "kick", "drums"),
    (SONIC_PI, r"^(sn_|drum_snare_|elec_(filt_|hi_|lo_|mid_)?snare)", "snare", "drums"),
    (SONIC_PI, r"^(drum_cymbal_|drum_splash_|elec_cymbal)", "hat", "drums"),
    (SONIC_PI, r"^perc_snap", "clap", "drums"),
    (SONIC_PI, r"^(drum_tom_|tabla_|drum_cowbell|elec_fuzz_tom|elec_wood|elec_triangle)", "perc", "drums"),
    (SONIC_PI, r"^bass_", "bass808", "bass"),
    (SONIC_PI, r"^ambi_choir", "vocalChop", "vocals"),
    (SONIC_PI, r"^(vinyl_|ambi_swoosh|ambi_dark_woosh|perc_swoosh|perc_impact|misc_cineboom)", "fx", "fx"),
    (SONIC_PI, r"^(guit_e_fifths|guit_em9|guit_harmonics|ambi_piano)", "other", None),
    (SONIC_PI, r"^loop_(amen|breakbeat|tabla|compus|safari|perc)", "loop", "drums"),
    (SONIC_PI, r"^loop_", "loop", None),
    (LMMS, r"^drums/(bassdrum|kick)", "kick", "drums"),
    (LMMS, r"^drums/(snare|rim|sidestick|nasty_snare|nasty_rim)", "snare", "drums"),
    (LMMS, r"^drums/(hihat|crash|ride)", "hat", "drums"),
    (LMMS, r"^drums/clap", "clap", "drums"),
    (LMMS, r"^drums/(tom|shaker|wood|clav)", "perc", "drums"),
    (LMMS, r"^drums/zap", "fx", "fx"),
    (LMMS, r"^basses/", "bass808", "bass"),
    (LMMS, r"^effects/", "fx", "fx"),
    (LMMS, r"^misc/(applause|raving_crowd)", "fx", "fx"),
    (LMMS, r"^instruments/(?!bassslap)", "other", None),
    (LMMS, r"^beats/", "loop", "drums"),
    (LMMS, r"^bassloops/(?!techno_synth)", "loop", "bass"),
]

GROUP_OF_CLASS = {"kick": "drums", "snare": "drums", "hat": "drums", "clap": "drums", "perc": "drums",
                  "bass808": "bass", "vocalChop": "vocals", "fx": "fx"}
GROUP_OF_PART = {"Drum": "drums", "Bass": "bass", "Keys": "keys", "Synth": "synths", "Vocal": "vocals", "FX": "fx",
                 "Perc": "drums", "Guitar": "guitars", "Strings": "strings and brass"}


def package_files():
    found = []
    for root in (SONIC_PI, LMMS):
        if not os.path.isdir(root):
            continue
        for folder, _, names in sorted(os.walk(root)):
            for name in sorted(names):
                if not name.lower().endswith((".wav", ".flac", ".ogg")):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root)
                rule = next((r for r in RULES if r[0] == root and re.search(r[1], rel)), None)
                if rule:
                    found.append({"path": os.path.join(folder, name), "rel": rel, "package": os.path.basename(root),
                                  "class": rule[2], "group": rule[3]})
    return found


def group_of(item):
    if item["class"] == "loop":
        return GROUP_OF_PART.get(item.get("loopPart") or "")
    return GROUP_OF_CLASS.get(item["class"])


def judge(title, files, items_of):
    right, total = collections.Counter(), collections.Counter()
    g_right, g_total = collections.Counter(), collections.Counter()
    confusion = collections.Counter()
    why = collections.defaultdict(collections.Counter)
    for f in files:
        item = items_of(f)
        got = item["class"] if item else "missing"
        total[f["class"]] += 1
        right[f["class"]] += got == f["class"]
        if got != f["class"]:
            confusion[(f["class"], got)] += 1
            secs = (item or {}).get("durationSecs")
            length = "?" if secs is None else "under 2 s" if secs <= 2 else "2 to 8 s" if secs <= 8 else "over 8 s"
            why[(f["class"], got)][f"{(item or {}).get('reason', 'missing')} ({length})"] += 1
        if f["group"]:
            g_total[f["group"]] += 1
            g_right[f["group"]] += bool(item) and group_of(item) == f["group"]
    n, r = sum(total.values()), sum(right.values())
    gn, gr = sum(g_total.values()), sum(g_right.values())
    print(f"\n## {title}\nclass: {r}/{n} = {100 * r / n:.1f} %; group: {gr}/{gn} = {100 * gr / gn:.1f} %")
    for c in sorted(total):
        print(f"- class {c}: {right[c]}/{total[c]} = {100 * right[c] / total[c]:.1f} %")
    for g in sorted(g_total):
        print(f"- group {g}: {g_right[g]}/{g_total[g]} = {100 * g_right[g] / g_total[g]:.1f} %")
    print("- most common mistakes: " + ", ".join(f"{t} as {g} x{k}" for (t, g), k in confusion.most_common(10)))
    # Why, by the scan's own reason and the sound's length: which rule gave each kind of mistake.
    for (t, g), k in confusion.most_common(10):
        print(f"  - {t} as {g}: " + "; ".join(f"{reason} x{n}" for reason, n in why[(t, g)].most_common()))


def main():
    program, work = sys.argv[1], os.path.abspath(sys.argv[2])
    files = package_files()
    if not files:
        print("Neither sonic-pi-samples nor lmms-common is installed.", file=sys.stderr)
        return 1
    library = os.path.join(work, "neutral")
    shutil.rmtree(library, ignore_errors=True)
    for i, f in enumerate(files):
        f["neutral"] = f"Pack {i % 8 + 1:02d}/Audio {i + 1:04d}" + os.path.splitext(f["path"])[1]
        os.makedirs(os.path.join(library, os.path.dirname(f["neutral"])), exist_ok=True)
        shutil.copyfile(f["path"], os.path.join(library, f["neutral"]))
    items, _, _ = scan(program, library, os.path.join(work, "scan-neutral"))
    judge(f"Debian's sample packages under neutral names ({len(files)} files)", files,
          lambda f: items.get(f["neutral"]))
    named = {}
    for root in sorted({os.path.dirname(f["path"][: -len(f["rel"])]) for f in files}):
        got, _, _ = scan(program, root, os.path.join(work, "scan"))
        named.update({os.path.join(root, rel): item for rel, item in got.items()})
    judge("The same files where they lie, names and folders included", files, lambda f: named.get(f["path"]))
    shutil.rmtree(library, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
