#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every text that tells a user how the raw tests get at the device tells the
# same story: the three routes, root, read access to the device (the disk group
# or a read-only ACL), and authorization through udisks, in that order, in one
# paragraph. Arguments: the source folder, the ulvo program, ulvo's manual page,
# the window's manual page (both as built).
set -uo pipefail
src=$1 ulvo=$2 ulvo_man=$3 window_man=$4
command -v mandoc >/dev/null || { echo "mandoc is missing (scripts/install-deps installs it)"; exit 77; }
failures=0

# Reads paragraphs (blank-line separated, lines joined) from standard input and
# succeeds when one of them names the routes in order.
tells_three_routes() {
  awk -v RS= '{
      gsub(/\n/, " "); gsub(/[ \t]+/, " ")
      if (!match($0, /(^|[^a-z])root([^a-z]|$)/)) next
      r = RSTART; a = index($0, "ACL"); g = index($0, "disk group"); u = index($0, "udisks")
      if (a > r && u > a && g > 0) { found = 1; exit }
    } END { exit found ? 0 : 1 }'
}

check() { # name, text on standard input
  if tells_three_routes; then echo "ok: $1"; else echo "FAIL: $1 does not name root, the disk group or an ACL, and udisks, in that order, in one paragraph"; failures=$((failures + 1)); fi
}

# README: the What it needs section, Markdown emphasis and list marks dropped.
awk '/^## What it needs/{on=1; next} /^## /{on=0} on' "$src/README.md" |
  sed -e 's/\*\*//g' -e 's/`//g' | tr '\n' ' ' | sed 's/  */ /g' | check README.md
"$ulvo" --help | check "ulvo --help"
mandoc -T ascii "$ulvo_man" | col -b | check "ulvo.1"
mandoc -T ascii "$window_man" | col -b | check "ostrevane.1"
sed -n '/<description>/,/<\/description>/p' "$src/res/org.example.ostrevane.metainfo.xml" |
  sed -e 's#</p>#\n\n#g' -e 's/<[^>]*>//g' | check "the AppStream description"

# The manual pages pass mandoc's lint, style hints included.
for page in "$ulvo_man" "$window_man"; do
  if out=$(mandoc -T lint -W style "$page" 2>&1) && [ -z "$out" ]; then echo "ok: mandoc -T lint $(basename "$page")"
  else echo "FAIL: mandoc -T lint $(basename "$page"):"; echo "$out"; failures=$((failures + 1)); fi
done
[ "$failures" -eq 0 ]
