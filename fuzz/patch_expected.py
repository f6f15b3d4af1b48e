#!/usr/bin/env python3
"""Writes a copy of libstdc++'s <expected> that clang 14 can compile.

libstdc++ 12 hides <expected> from compilers without conditionally trivial special members (clang gained them in
16), and its copy, move and destroy members rely on them. The copy made here drops the trivial overloads and the
conditions on the remaining ones: every expected gets ordinary user-written special members, which behave the same
and only lose triviality. Used by the fuzz build alone; the program itself is built by GCC with the real header.
usage: patch_expected.py SYSTEM_HEADER OUTPUT
"""
import re
import sys

source, output = sys.argv[1], sys.argv[2]
text = open(source, encoding="utf-8").read()
steps = [
    (r"#if __cplusplus > 202002L && __cpp_concepts >= 202002L", "#if __cplusplus > 202002L"),
    (r"\n[ \t]*expected\((?:const expected&|expected&&)\) = default;\n", "\n"),
    (r"\n[ \t]*constexpr ~expected\(\) = default;\n", "\n"),
    (r"constexpr ~expected\(\)\s*requires \(!is_trivially_destructible_v<_Tp>\)\s*\|\| \(!is_trivially_destructible_v<_Er>\)",
     "constexpr ~expected()"),
    (r"constexpr ~expected\(\) requires \(!is_trivially_destructible_v<_Er>\)", "constexpr ~expected()"),
    (r"\s*&& \(!is_trivially_(copy|move)_constructible_v<_Tp>\s*\|\| !is_trivially_\1_constructible_v<_Er>\)", ""),
    (r"\s*&& \(!is_trivially_(copy|move)_constructible_v<_Er>\)", ""),
]
for pattern, replacement in steps:
    text, count = re.subn(pattern, replacement, text)
    if count == 0:
        sys.exit(f"patch_expected.py: {source} no longer holds {pattern!r}; check the header by hand")
open(output, "w", encoding="utf-8").write(text)
