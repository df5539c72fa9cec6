# SPDX-License-Identifier: GPL-3.0-or-later
# Shared preamble of the benchmarks; every bench/run-* starts with
#
#   bench_settings=(ROUNDS ...)   # the settings it reads, besides the common ones
#   source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
#   bench_init "$@"
#
# Arguments, the same for every bench/run-*:
#
#   bench/run-NAME [SETTING=VALUE]...
#
# A SETTING=VALUE argument does what setting it in the environment does; each
# script lists its own settings in its header, and an unknown one is an error.
# Every script also takes these:
#
#   BUILD=DIR    build the driver in the build folder DIR and run it from there
#                (default: configure and build the "default" preset, build/default)
#   DRIVER=PATH  run this driver as it is; nothing is built
#   JOBS=N       parallel jobs of the build (default: the build tool's own)
#
# -h or --help prints the script's header. What a run makes on the machine
# (work folder, loop image) is named "ostrevane-<tag>-bench-XXXXXX" with the
# checkout's tag (scripts/checkout-tag), so scripts/clean-test-volumes finds a
# leftover of this checkout only, and it is removed when the script ends.

set -euo pipefail
export LC_ALL=C

bench_name=$(basename "$0")
bench_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_tag=$("$bench_top/scripts/checkout-tag")
bench_settings+=(BUILD DRIVER JOBS)

bench_die() { # message: the script's name, the message, exit status 2
    echo "$bench_name: $*" >&2
    exit 2
}

bench_init() { # "$@" of the script
    local arg name known
    for arg in "$@"; do
        case $arg in
        -h | --help)
            sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
            exit 0
            ;;
        [A-Z]*=*)
            name=${arg%%=*}
            known=0
            for s in "${bench_settings[@]}"; do [[ $s == "$name" ]] && known=1; done
            (( known )) || bench_die "unknown setting $name (known: ${bench_settings[*]})"
            export "$arg"
            ;;
        *) bench_die "arguments are SETTING=VALUE (see $bench_name --help), not '$arg'" ;;
        esac
    done
}

bench_need_root() { # why
    [[ $EUID -eq 0 ]] || bench_die "needs root ($*)"
}

# What the build and the run need: scripts/install-deps, then the Debian
# packages named here that are missing (the tools compared with).
bench_install() { # [package]...
    "$bench_top/scripts/install-deps"
    local p missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    (( ${#missing[@]} )) || return 0
    [[ $EUID -eq 0 ]] || bench_die "needs root to install ${missing[*]}"
    echo "$bench_name: installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

bench_need_tools() { # tool...
    local t
    for t in "$@"; do
        command -v "$t" >/dev/null || bench_die "$t is missing"
    done
}

# The benchmark's driver, in $bin (see BUILD and DRIVER above); a target of
# another folder of the build (such as tests) comes from the same build, and
# DRIVER does not stand in for it. The build's own output is shown only when
# it fails.
bench_build() { # cmake target [folder of the build, default bench]
    local log jobs=() folder=${2:-bench}
    [[ -n ${JOBS:-} ]] && jobs=(-j "$JOBS")
    if [[ -n ${DRIVER:-} && $folder == bench ]]; then
        bin=$DRIVER
    elif [[ -n ${BUILD:-} ]]; then
        log=$(cmake --build "$BUILD" --target "$1" "${jobs[@]}" 2>&1) ||
            { printf '%s\n' "$log" >&2; bench_die "building $1 in $BUILD failed"; }
        bin=$BUILD/$folder/$1
    else
        log=$(cd "$bench_top" && cmake --preset default 2>&1 &&
            cmake --build --preset default --target "$1" "${jobs[@]}" 2>&1) ||
            { printf '%s\n' "$log" >&2; bench_die "building $1 failed"; }
        bin=$bench_top/build/default/$folder/$1
    fi
    [[ -x $bin ]] || bench_die "no driver at $bin"
}

# Another program of the same build as the driver, its path in $prog: built
# there too, or with DRIVER=PATH taken from the build folder PATH came from.
bench_build_program() { # cmake target, its path inside the build folder
    local dir log jobs=()
    [[ -n ${JOBS:-} ]] && jobs=(-j "$JOBS")
    dir=$(cd "$(dirname "$bin")/.." && pwd)
    [[ -n ${DRIVER:-} ]] ||
        log=$(cmake --build "$dir" --target "$1" "${jobs[@]}" 2>&1) ||
        { printf '%s\n' "$log" >&2; bench_die "building $1 failed"; }
    prog=$dir/$2
    [[ -x $prog ]] || bench_die "no $1 at $prog"
}

# Clean-up steps, run in the reverse order of their registration when the
# script ends, however it ends.
bench_cleanups=()
bench_on_exit() { # shell command
    bench_cleanups+=("$1")
}
bench_run_cleanups() {
    local i
    for ((i = ${#bench_cleanups[@]} - 1; i >= 0; i--)); do
        eval "${bench_cleanups[i]}" || true
    done
    bench_cleanups=()
}
trap bench_run_cleanups EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A fresh work folder in $work: PARENT/ostrevane-<tag>-bench-XXXXXX.
bench_workdir() { # parent folder
    work=$(mktemp -d "$1/ostrevane-$bench_tag-bench-XXXXXX")
    bench_on_exit 'rm -rf "$work"'
}

# A loop volume whose every block holds data, so a read meets the disk and not
# a hole: the backing file $img on the real disk, filled with random bytes,
# attached with direct I/O as $dev, ext4 made on it without discarding (a
# discard would punch the data out again) and with its inode tables and
# journal written at once (written lazily after the mount, their zeroed blocks
# became holes in the file, tens of MB, some where the tests read), mounted at
# $work/mnt (bench_workdir first). Stops when the file is not fully allocated
# after; bench_loop_allocation checks it again after the data is written and
# when the script ends.
bench_loop_volume() { # size in MiB
    img=$(mktemp "/var/tmp/ostrevane-$bench_tag-bench-XXXXXX.img")
    dev=
    bench_on_exit 'rm -f "$img"'
    bench_on_exit '[[ -n $dev ]] && losetup -d "$dev"'
    bench_on_exit 'mountpoint -q "$work/mnt" && umount "$work/mnt"'
    dd if=/dev/urandom of="$img" bs=1M count="$1" conv=fsync status=none
    dev=$(losetup --find --show --direct-io=on "$img")
    mkfs.ext4 -q -F -b 4096 -E nodiscard,lazy_itable_init=0,lazy_journal_init=0 "$dev"
    mkdir "$work/mnt"
    mount "$dev" "$work/mnt"
    bench_loop_allocation "after mkfs and mount"
    bench_on_exit 'bench_loop_allocation "at the end" warn'
}

# The backing file of bench_loop_volume is still allocated on every block (at
# least 99 %): says so with $1 (when), or stops the script (with "warn": says
# that the figures read holes, as the clean-up at the end must go on).
bench_loop_allocation() { # when [warn]
    [[ -n ${img:-} && -f $img ]] || return 0
    sync
    local size allocated
    size=$(( $(stat -c '%s' "$img") / 1024 ))
    allocated=$(( $(stat -c '%b * %B' "$img") / 1024 ))
    echo "backing file $img, $1: $allocated KB allocated of $size KB"
    (( allocated * 100 >= size * 99 )) && return 0
    [[ ${2:-} == warn ]] || bench_die "the backing file holds holes ($1)"
    echo "$bench_name: WARNING: the backing file holds holes ($1): the figures above read some" >&2
}

# A disk that answers every request late: the file system image $1 served by
# the test disk program $2 (tests/support/faultdisk: bench_build
# ostrevane_faultdisk tests), a loop device over it with direct I/O (so requests
# reach it side by side), mounted read-only at $3; every request waits $4
# microseconds. Sets $slow_dev and $slow_fuse; undone when the script ends.
bench_latency_disk() { # image program mount-point microseconds
    local program=$2 i
    slow_fuse=$work/fuse
    slow_dev=
    mkdir -p "$slow_fuse" "$3"
    "$program" "$1" "$slow_fuse" >/dev/null 2>&1 &
    local pid=$!
    bench_on_exit "kill $pid; wait $pid"
    for ((i = 0; i < 500; i++)); do [[ -e $slow_fuse/control ]] && break; sleep 0.01; done
    [[ -e $slow_fuse/control ]] || bench_die "the test disk did not start"
    slow_dev=$(losetup --find --show --direct-io=on "$slow_fuse/disk")
    bench_on_exit '[[ -n $slow_dev ]] && losetup -d "$slow_dev"'
    mount -o ro "$slow_dev" "$3"
    bench_on_exit "mountpoint -q '$3' && umount '$3'"
    echo "latency $4" >"$slow_fuse/control"
}

# The test disk's own counts ("reads", "max-in-flight", ...): the value of $1.
bench_latency_count() { # name
    awk -v n="$1" '$1 == n { print $2 }' "$slow_fuse/control"
}

# The core sets of CPUS= (default "all 0,1") in the array cpusets, one pass of
# the timed rounds each: "all" (the cores the script may use) or a list for
# taskset -c, such as 0,1 or 0-3. Stops on a set this machine does not have.
bench_cpusets() {
    local set
    read -r -a cpusets <<<"${CPUS:-all 0,1}"
    (( ${#cpusets[@]} )) || bench_die "CPUS names no core set"
    for set in "${cpusets[@]}"; do
        [[ $set == all ]] || taskset -c "$set" true 2>/dev/null ||
            bench_die "CPUS: no core set '$set' here (taskset -c $set failed)"
    done
}

# One pass on the core set $1: in the array pin the prefix that runs a command
# on it (none for "all", else taskset -c SET), in $cores the cores a command
# run so sees (nproc under the pin).
bench_pin() { # core set
    pin=()
    [[ $1 == all ]] || pin=(taskset -c "$1")
    cores=$("${pin[@]}" nproc)
}

# The order of the sides in round $1 of $2 sides, as indexes in $order: the
# first side moves on every round, and every other round the order runs
# backwards, so that each side follows each other side as often as it
# precedes it. A "cold" run on a virtual machine drops the guest's cache only:
# the host's cache, warmed by whoever read just before, favoured the side
# that always came next.
bench_round_order() { # round sides
    local i k
    order=()
    for ((i = 0; i < $2; i++)); do
        k=$(( ($1 / 2 + i) % $2 ))
        (( $1 % 2 )) && k=$(( ($2 - 1 - i + $1 / 2) % $2 ))
        order+=("$k")
    done
}

bench_drop_caches() {
    sync
    echo 3 >/proc/sys/vm/drop_caches
}

# a / b with four decimals.
ratio() { # a b
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f\n", a / b }'
}

# "MEDIAN (LOW-HIGH over N)" of the numbers on standard input, one a line:
# the median and the spread of the rounds.
spread() {
    sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f (%.3f-%.3f over %d)\n", m, v[1], v[NR], NR }'
}

# The median of the numbers on standard input, one a line.
median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
