#!/usr/bin/env bash
# zivolo's --help and its man page name the same options in the same order
# ("-h, --help" as -h and --help), and the built page passes mandoc's check.
#
#   zivolo_options.sh ZIVOLO MAN_PAGE
set -euo pipefail
program=${1:?usage: zivolo_options.sh ZIVOLO MAN_PAGE}
page=${2:?}
fail() {
  echo "zivolo_options: $*" >&2
  exit 1
}
command -v mandoc >/dev/null || fail "mandoc is not installed (scripts/install-deps.sh test)"
[ -x "$program" ] || fail "no program $program"
[ -f "$page" ] || fail "no man page $page"

# The options of the lines that start with one (before the text, which
# starts two blanks after them).
help_options=$("$program" --help | sed -n 's/^ \{1,\}\(-[^ ].*\)/\1/p' | sed 's/   *.*//' |
  grep -o -- '--\?[A-Za-z0-9][A-Za-z0-9-]*' || true)
man_options=$(awk '/^\.SH /{options = ($2 == "OPTIONS"); next}
  options && previous == ".TP" {print} {previous = $0}' "$page" | sed 's/\\-/-/g' |
  grep -o -- '--\?[A-Za-z0-9][A-Za-z0-9-]*' || true)
[ -n "$help_options" ] || fail "--help names no option"
[ "$help_options" = "$man_options" ] ||
  fail "the man page names other options than --help:
$(diff <(echo "$help_options") <(echo "$man_options") | sed -n 's/^</  only in --help:/p; s/^>/  only in the man page:/p')"
mandoc -T lint -W warning "$page" >&2 || fail "mandoc finds faults in $page"
echo "zivolo_options: --help and the man page agree: $(echo $help_options)"
