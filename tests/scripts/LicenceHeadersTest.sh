#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file the repository tracks names its licence in an SPDX line
# near its top, as the copyright file and the AppStream data say: GPL 3 or later.
set -uo pipefail
cd "$1" || exit 1
command -v git >/dev/null && git rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout"; exit 77; }
missing=$(git ls-files -- '*.cpp' '*.h' '*.c' '*.cmake' 'CMakeLists.txt' '*.sh' '*.py' '*.awk' 'scripts/*' \
            'bench/run-*' 'tests/package/check-package' '.ci/run' |
          while IFS= read -r f; do
            [ -f "$f" ] || continue
            head -n 3 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' || echo "$f"
          done)
[ -z "$missing" ] && { echo "ok: every source file names its licence"; exit 0; }
echo "FAIL: no SPDX line in:"; echo "$missing"; exit 1
