#!/usr/bin/env python3
"""Runs scripts/check-layers on small trees with faults planted in them: each must be found, by file and line."""

import os
import subprocess
import sys
import tempfile

CHECK = sys.argv[1]

CMAKE = """
vorn_area(base PRIVATE_LIBS fmt::fmt)
vorn_area(audio DEPENDS base
          PRIVATE_LIBS fmt::fmt)
vorn_area(scan DEPENDS audio base)
"""


def tree(files):
    root = tempfile.mkdtemp(prefix="layers-")
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as out:
            out.write(text)
    return root


def run(root):
    done = subprocess.run([CHECK, root], capture_output=True, text=True)
    return done.returncode, done.stdout


SOUND = {
    "core/CMakeLists.txt": CMAKE,
    "core/base/text.hpp": "#pragma once\n",
    "core/audio/probe.hpp": '#pragma once\n#include "core/base/text.hpp"\n',
    "core/audio/probe.cpp": '#include "core/audio/probe.hpp"\n\n#include <vector>\n',
    "core/scan/asset.hpp": '#pragma once\n#include "core/audio/probe.hpp"\n#include "core/base/text.hpp"\n',
    "app/main.cpp": '#include "core/scan/asset.hpp"\n',
}

# Each case: the files changed from the sound tree, and the lines the check must print.
CASES = [
    ("an include of an area not declared",
     {"core/audio/probe.cpp": '#include "core/audio/probe.hpp"\n\n#include "core/scan/asset.hpp"\n'},
     ["core/audio/probe.cpp:3: core/scan/asset.hpp is in core/scan, which vorn_audio doesn't declare "
      "(DEPENDS base)"]),
    ("core including the app and the tests",
     {"core/base/text.hpp": '#pragma once\n#include "app/context.hpp"\n#include "tests/support/temp_dir.hpp"\n'},
     ["core/base/text.hpp:2: core never includes app/ (app/context.hpp)",
      "core/base/text.hpp:3: core never includes tests/ (tests/support/temp_dir.hpp)"]),
    ("a source outside any area, and a header included from there",
     {"core/stray.cpp": "int x;\n", "core/scan/asset.hpp": '#pragma once\n#include "core/stray.hpp"\n'},
     ["core/stray.cpp: belongs in an area folder, not directly in core/",
      "core/scan/asset.hpp:2: core/stray.hpp is in no area"]),
    ("areas that depend on each other",
     {"core/CMakeLists.txt": CMAKE.replace("vorn_area(base ", "vorn_area(base DEPENDS scan ")},
     ["core/CMakeLists.txt: the areas depend on each other in a cycle: audio -> base -> scan -> audio"]),
    ("a folder without its library, and a library without its folder",
     {"core/mixer/sum.cpp": "int y;\n", "core/CMakeLists.txt": CMAKE + "vorn_area(cutdown DEPENDS base)\n"},
     ["core/CMakeLists.txt: the area cutdown has no folder core/cutdown/",
      "core/mixer/: a folder without its vorn_area(...) in core/CMakeLists.txt"]),
    ("the app including a test helper",
     {"app/main.cpp": '#include "tests/support/calls.hpp"\n'},
     ["app/main.cpp:1: app never includes tests/ (tests/support/calls.hpp)"]),
]

failures = []
code, out = run(tree(SOUND))
if code != 0:
    failures.append(f"the sound tree was refused:\n{out}")
for what, changes, expected in CASES:
    files = dict(SOUND)
    files.update(changes)
    code, out = run(tree(files))
    printed = out.splitlines()
    if code != 1:
        failures.append(f"{what}: exit {code}, expected 1")
    if printed != expected:
        failures.append(f"{what}: printed\n  " + "\n  ".join(printed) + "\nexpected\n  " + "\n  ".join(expected))

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
