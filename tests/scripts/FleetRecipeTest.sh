#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's Ansible recipe on a captured sample of Ansible's one-line
# output (a host that ran ulvo, a failed and an unreachable host, a host
# where ulvo failed): its sed keeps only the result, so jq reads it without
# an error; and ulvo import takes the same file, refusing the rest with why.
#   FleetRecipeTest.sh README.md ULVO
set -euo pipefail
readme=$1 ulvo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v jq >/dev/null || { echo "jq missing (scripts/install-deps installs it)"; exit 77; }

result='{"layout":"ulvo-result","layout_version":1,"program":{"name":"ulvo","version":"1.1"},"host":"web01","time":"2027-01-04T10:00:00Z","command":"image","run":{"id":"6a0e6a38-2f0e-4a55-8a1f-7b86d1c0c001","user":"root","exit_status":0},"test":"Image Test","drive":"C:","mount_point":"/","device":"/dev/sda2","rate":{"basis":"measured","bytes_per_second":314572800,"mb_per_second":300},"tape":{"keeps_streaming":["LTO-5","LTO-6","LTO-7"],"too_slow_for":["LTO-8","LTO-9","LTO-10"]}}'
cat >"$work/image-runs.txt" <<SAMPLE
web01 | CHANGED | rc=0 | (stdout) $result
db02 | FAILED! => {"changed": false, "cmd": "ulvo image C: --json --quiet", "msg": "[Errno 2] No such file or directory: b'ulvo'", "rc": 2}
nas03 | UNREACHABLE! => {"changed": false, "msg": "Failed to connect to the host via ssh", "unreachable": true}
app04 | FAILED | rc=4 | (stdout)  | (stderr) ulvo: cannot open /dev/sda2: Permission denied
SAMPLE

# The recipe's sed and jq lines as the README has them.
sed_line=$(grep -m1 "^    sed -n 's/^\[^ \]\* | " "$readme" | sed 's/^    //; s/ \\$//')
[[ -n $sed_line ]] || { echo "no sed line in $readme"; exit 1; }
(cd "$work" && eval "$sed_line" > image-runs.jsonl)
[[ $(wc -l <"$work/image-runs.jsonl") -eq 1 ]] || { echo "sed kept: $(cat "$work/image-runs.jsonl")"; exit 1; }
table=$(jq -r '[.host, .drive, .rate.mb_per_second, (.tape.keeps_streaming | join(" "))] | @tsv' \
    "$work/image-runs.jsonl")
[[ $table == $'web01\tC:\t300\tLTO-5 LTO-6 LTO-7' ]] || { echo "jq gave: $table"; exit 1; }

out=$("$ulvo" import "$work/image-runs.txt" --store "$work/results.sqlite" 2>"$work/err")
[[ $out == "1 new, 0 already known, 3 refused" ]] || { echo "import said: $out"; exit 1; }
grep -q "image-runs.txt:2: refused: an orchestrator's failure record, not a result" "$work/err"
grep -q "image-runs.txt:3: refused: an orchestrator's failure record, not a result" "$work/err"
grep -q "image-runs.txt:4: refused: no JSON object on the line" "$work/err"
echo "recipe and import agree"
