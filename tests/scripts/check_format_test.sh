#!/usr/bin/env bash
# scripts/check-format on a tiny tree: it must fail and name the one badly laid out file (and neither the good file
# nor a data file it skips), then pass once that file is formatted.
#   check_format_test.sh CHECK_FORMAT_SCRIPT CLANG_FORMAT_CONFIG
set -euo pipefail
check=$1
config=$2
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/core/daw"
cp "$config" "$tree/.clang-format"
cat >"$tree/core/good.cpp" <<'EOF'
#include <string>

namespace vorn {

int twice(int x) { return 2 * x; }

}  // namespace vorn
EOF
cat >"$tree/core/bad.cpp" <<'EOF'
#include <vector>
#include <string>
namespace vorn {
int  thrice(int x){return 3*x;}
}
EOF
# Laid out badly too, but the check leaves this generated table alone.
printf '0x01,0x02,\n0x03,   0x04,\n' >"$tree/core/daw/aaf_baseline_image.inc"

status=0
out=$("$check" "$tree" 2>&1) || status=$?
if [ "$status" -ne 1 ]; then
  printf 'expected exit status 1 with an unformatted file, got %s:\n%s\n' "$status" "$out"
  exit 1
fi
grep -qx '  core/bad.cpp' <<<"$out" || { printf 'core/bad.cpp not named:\n%s\n' "$out"; exit 1; }
if grep -q -e good.cpp -e aaf_baseline_image <<<"$out"; then
  printf 'a file that needs no change is named:\n%s\n' "$out"
  exit 1
fi
grep -q 'clang-format-14 -i core/bad.cpp' <<<"$out" || { printf 'no hint to fix it:\n%s\n' "$out"; exit 1; }

(cd "$tree" && clang-format-14 -i core/bad.cpp)
out=$("$check" "$tree" 2>&1) || { printf 'check fails on a formatted tree:\n%s\n' "$out"; exit 1; }
echo "$out"
