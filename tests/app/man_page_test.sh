#!/usr/bin/env bash
# The manual page as man shows it: the rule file's key must be there in a UTF-8 locale, and
# in a C locale (where groff drops every character it cannot show) named by its numbers.
set -euo pipefail
page=$1
render() { LC_ALL=$1 MANWIDTH=200 man --warnings -l "$page" 2>&1 | tr -s ' '; }
utf8=$(render C.UTF-8)
ascii=$(render C)
fail=0
grep -q '回复内容' <<<"$utf8" || { echo "C.UTF-8: the key 回复内容 is missing" >&2; fail=1; }
grep -q 'U+56DE U+590D U+5185 U+5BB9' <<<"$ascii" || { echo "C: the key is missing" >&2; fail=1; }
# groff's own complaints (a character it cannot show, a bad request) fail the test too.
if grep -q 'warning' <<<"$ascii$utf8"; then
  grep 'warning' <<<"$ascii$utf8" >&2
  fail=1
fi
exit $fail
