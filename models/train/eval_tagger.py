# Judges a tagger model through the program: every file is scanned by tagger_tool groups (the program's own
# decoding pass, loud passages, tagger and instrument classification), with the model and without it, and the
# group is compared with the truth. Files are scanned under neutral names ("Audio 0001.wav"), so the name
# can't give the group away.
#
#   eval_tagger.py TOOL MODEL DATA_DIR        the held-out files of make_tagger_data.py, and Debian's sample
#                                             packages where installed (for judging only: never trained on)
#   eval_tagger.py --held-only TOOL MODEL DATA_DIR    only the held-out files (make_tagger_synth.py's variants)
import collections, csv, os, re, shutil, subprocess, sys, tempfile
from concurrent.futures import ThreadPoolExecutor

GROUPS = ["drums", "bass", "guitars", "keys", "synths", "strings and brass", "vocals", "fx"]
D, B, G, K, S, SB, V, FX = range(8)

# Debian's one-shot and loop packages, with the group their own names and folders give; files whose name
# doesn't say clearly are left out.
SONIC_PI = "/usr/share/sonic-pi/samples"
LMMS = "/usr/share/lmms/samples"
NAME_RULES = [
    (SONIC_PI, r"^(bd_|sn_|drum_|tabla_|elec_.*(kick|snare|tom|cymbal)|loop_(amen|breakbeat|tabla|compus|safari)|perc_snap)", D),
    (SONIC_PI, r"^bass_(?!drop)", B), (SONIC_PI, r"^guit_", G), (SONIC_PI, r"^ambi_choir", V),
    (SONIC_PI, r"^ambi_piano", K), (SONIC_PI, r"^(vinyl_|ambi_swoosh|ambi_dark_woosh|perc_swoosh|misc_cineboom)", FX),
    (LMMS, r"^(drums|beats)/", D), (LMMS, r"^basses/", B), (LMMS, r"^bassloops/(?!techno_synth)", B),
    (LMMS, r"^instruments/bassslap", B), (LMMS, r"^instruments/(cello|violin|trumpet|flute)", SB),
    (LMMS, r"^latin/latin_brass", SB), (LMMS, r"^instruments/(church_organ|e_organ|e_piano|harpsichord|piano)", K),
    (LMMS, r"^instruments/steel_guitar", G), (LMMS, r"^latin/latin_guitar", G),
    (LMMS, r"^stringsnpads/strings01", SB), (LMMS, r"^stringsnpads/(chorus|rave_choir)", V),
    (LMMS, r"^misc/(applause|raving_crowd)", FX), (LMMS, r"^effects/(explode|wind_chimes|filter_sweep)", FX),
]


def debian_files():
    found = []
    for root, pattern, group in NAME_RULES:
        if not os.path.isdir(root):
            continue
        for folder, _, names in os.walk(root):
            for name in sorted(names):
                if not name.lower().endswith((".wav", ".flac", ".ogg")):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root)
                if re.search(pattern, rel):
                    found.append((os.path.join(folder, name), group, os.path.basename(root.rstrip("/"))))
    return found


def scan(tool, model, files):
    """The group the program gives each file (-1: not clear enough to name)."""
    chunks = [files[i::4] for i in range(4)]

    def run(chunk):
        if not chunk:
            return ""
        return subprocess.run([tool, "groups", model, *chunk], check=True, stdout=subprocess.PIPE, text=True).stdout

    out = {}
    with ThreadPoolExecutor(4) as pool:
        for text in pool.map(run, chunks):
            for line in text.splitlines():
                path, group, _, reason = line.split("\t", 3)
                out[path] = (int(group), reason)
    return out


def judge(title, tool, model, rows):
    """rows: (path, truth group, source). Prints the scores with and without the model."""
    paths = [r[0] for r in rows]
    with_model, without = scan(tool, model, paths), scan(tool, "-", paths)
    total = collections.Counter()
    right = collections.Counter()
    right_plain = collections.Counter()
    confusion = collections.Counter()
    by_tag = collections.Counter()
    for path, truth, source, *tag in rows:
        if tag and with_model[path][0] != truth:
            by_tag[tag[0]] += 1
        for key in ("all", source, GROUPS[truth]):
            total[key] += 1
            right[key] += with_model[path][0] == truth
            right_plain[key] += without[path][0] == truth
        if with_model[path][0] != truth:
            got = with_model[path][0]
            confusion[(GROUPS[truth], GROUPS[got] if got >= 0 else "unclear")] += 1
    print(f"\n## {title}: {right['all']}/{total['all']} right with the model "
          f"({100 * right['all'] / total['all']:.1f} %), {right_plain['all']}/{total['all']} without "
          f"({100 * right_plain['all'] / total['all']:.1f} %)")
    for key in sorted(k for k in total if k != "all"):
        print(f"- {key}: {right[key]}/{total[key]} with, {right_plain[key]}/{total[key]} without")
    print("- most common mistakes: " + ", ".join(f"{t} as {g} ×{n}" for (t, g), n in confusion.most_common(8)))
    if by_tag:
        print("- wrong most often in: " + ", ".join(f"{t} ×{n}" for t, n in by_tag.most_common(10)))
    return right["all"] / total["all"]


def main():
    args = sys.argv[1:]
    held_only = args[:1] == ["--held-only"]
    if held_only:
        args = args[1:]
    tool, model, data = args[0], os.path.abspath(args[1]), args[2]
    rows = []
    with open(os.path.join(data, "held.csv")) as f:
        for r in csv.DictReader(f):
            kind = "stems and loops" if r["source"].endswith(("stem", "loop")) or r["source"].startswith(
                ("voice", "noise", "whoosh")) else "one-shots"
            rows.append((os.path.join(data, "held", r["file"]), int(r["group"]), kind, r["source"]))
    if held_only:
        judge("Held-out variants of the synthesised families", tool, model, rows)
        return 0
    held = judge("Held-out programs, kits, voices and sounds", tool, model, rows)
    debian = debian_files()
    if debian:
        with tempfile.TemporaryDirectory() as tmp:
            renamed = []
            for i, (path, group, source) in enumerate(debian):
                neutral = os.path.join(tmp, f"Audio {i + 1:04d}" + os.path.splitext(path)[1])
                shutil.copyfile(path, neutral)
                renamed.append((neutral, group, source))
            judge("Debian's sample packages (judging only)", tool, model, renamed)
    return 0 if held >= 0.85 else 1


if __name__ == "__main__":
    sys.exit(main())
