#!/usr/bin/env bash
# zivolo-render's --help, its built man page and the list in docs/zivolo-render.md name the
# same options in the same order and the same output extensions, and the man
# page passes mandoc's and man's own checks (as lintian runs man). All three
# are made from one table; this catches one of them made some other way, or
# not made again.
#
#   render_reference.sh ZIVOLO_RENDER MAN_PAGE REFERENCE_PAGE
set -euo pipefail
render=${1:?usage: render_reference.sh ZIVOLO_RENDER MAN_PAGE REFERENCE_PAGE}
page=${2:?}
readme=${3:?}
fail() {
  echo "render_reference: $*" >&2
  exit 1
}
for tool in mandoc man; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh test)"
done
[ -x "$render" ] || fail "no program $render"
[ -f "$page" ] || fail "no man page $page"
[ -f "$readme" ] || fail "no reference page $readme"

help_text=$("$render" --help)
# The page's list, between its two marker lines.
readme_list=$(sed -n "/^<!-- zivolo-render's reference/,/^<!-- end of zivolo-render's reference/p" "$readme")
[ -n "$readme_list" ] || fail "$readme has no list of zivolo-render's options"

# The options, one a line.
help_options=$(sed -n 's/^  \(--[a-z-]*\).*/\1/p' <<<"$help_text")
man_options=$(awk '/^\.SH /{options = ($2 == "OPTIONS"); next}
  options && previous == ".TP" {print $2} {previous = $0}' "$page" | sed 's/\\-/-/g')
readme_options=$(sed -n 's/^- `\(--[a-z-]*\).*/\1/p' <<<"$readme_list")

# The output extensions in their order: in the help's sentence that picks
# the format, the man page's, and the page's list of OUT's formats.
help_extensions=$(tr '\n' ' ' <<<"$help_text" | sed 's/.*extension picks the format: //; s/\. OUT is replaced.*//' |
  grep -o '\.[a-z0-9]*' || true)
man_extensions=$(sed -n '/picks the format:/,/^[^.]*\.$/p' "$page" | sed -n 's/^\.B \(\.[a-z0-9]*\)$/\1/p')
readme_extensions=$(sed -n '/^The formats of OUT/,/^The formats of SONG/p' <<<"$readme_list" |
  sed -n 's/^- \(.*\) (`[a-z]*`):.*/\1/p' | grep -o '\.[a-z0-9]*' || true)

compare() {
  local what=$1 expected=$2 actual=$3 where=$4
  [ -n "$expected" ] || fail "--help names no $what"
  [ "$expected" = "$actual" ] ||
    fail "$where names other $what than --help:
$(diff <(echo "$expected") <(echo "$actual") | sed -n "s/^</  only in --help:/p; s/^>/  only in $where:/p")"
}
compare options "$help_options" "$man_options" "the man page"
compare options "$help_options" "$readme_options" "docs/zivolo-render.md"
compare extensions "$help_extensions" "$man_extensions" "the man page"
compare extensions "$help_extensions" "$readme_extensions" "docs/zivolo-render.md"

mandoc -T lint -W warning "$page" >&2 || fail "mandoc finds faults in $page"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings on $page: $warnings"
echo "render_reference: --help, the man page and docs/zivolo-render.md agree: $(wc -l <<<"$help_options") options, $(wc -l <<<"$help_extensions") extensions"
