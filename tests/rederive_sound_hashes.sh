#!/usr/bin/env bash
# Re-derives the sample hashes of the 16-bit identity cases in
# tests/sound_tests.cpp (SixteenBitIdentity) from the renderer as it is now,
# for a change that is meant to change the sound:
#
#   tests/rederive_sound_hashes.sh BUILD_DIR
#
# It runs those cases of BUILD_DIR's sound_tests, reads the frame count and
# hash each one recorded (gtest's JSON report), writes them into the table
# kIdentityCases and shows the change (git diff). Nothing else in the file
# is touched. Review the diff and say in the commit why the sound changed:
# the hashes are there to catch every change that is not meant.
set -euo pipefail
[ $# -eq 1 ] || {
  echo "usage: tests/rederive_sound_hashes.sh BUILD_DIR" >&2
  exit 2
}
build=$1
tests=$(cd "$(dirname "$0")" && pwd)
program=$build/tests/sound_tests
[ -x "$program" ] || {
  echo "rederive_sound_hashes: no $program (build BUILD_DIR first)" >&2
  exit 1
}
command -v python3 >/dev/null || {
  echo "rederive_sound_hashes: python3 is not installed" >&2
  exit 1
}
report=$(mktemp "${TMPDIR:-/tmp}/zivolo-hashes.XXXXXX.json")
trap 'rm -f "$report"' EXIT

# The cases fail while the table is stale: that is expected here.
"$program" --gtest_filter='Rates/SixteenBitIdentity.*' --gtest_output="json:$report" >/dev/null || true

python3 - "$report" "$tests/sound_tests.cpp" <<'PY'
import json, re, sys
report, source = sys.argv[1], sys.argv[2]
measured = {}
for suite in json.load(open(report))["testsuites"]:
    for case in suite["testsuite"]:
        name = case["name"].rsplit("/", 1)[-1]
        if "frames" not in case or "hash" not in case:
            sys.exit(f"rederive_sound_hashes: {case['name']} recorded no frames and hash")
        measured[name] = (int(case["frames"]), int(case["hash"], 16))
if not measured:
    sys.exit("rederive_sound_hashes: no identity case ran")
text = open(source).read()
row = re.compile(r'\{"(\w+)", (\d+), (\d+), (\d+), 0x([0-9a-f]+)ull\}')
seen = set()
def rewrite(m):
    name = m.group(1)
    if name not in measured:
        return m.group(0)
    seen.add(name)
    frames, value = measured[name]
    return f'{{"{name}", {m.group(2)}, {m.group(3)}, {frames}, 0x{value:016x}ull}}'
start = text.index("kIdentityCases[] = {")
end = text.index("};", start)
table = row.sub(rewrite, text[start:end])
missing = set(measured) - seen
if missing:
    sys.exit(f"rederive_sound_hashes: no row in kIdentityCases for {sorted(missing)}")
open(source, "w").write(text[:start] + table + text[end:])
print(f"rederive_sound_hashes: {len(seen)} rows written")
PY
git -C "$tests" diff --stat -- sound_tests.cpp
