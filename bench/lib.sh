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

# The benchmark's driver, in $bin (see BUILD and DRIVER above). The build's
# own output is shown only when it fails.
bench_build() { # cmake target
    local log jobs=()
    [[ -n ${JOBS:-} ]] && jobs=(-j "$JOBS")
    if [[ -n ${DRIVER:-} ]]; then
        bin=$DRIVER
    elif [[ -n ${BUILD:-} ]]; then
        log=$(cmake --build "$BUILD" --target "$1" "${jobs[@]}" 2>&1) ||
            { printf '%s\n' "$log" >&2; bench_die "building $1 in $BUILD failed"; }
        bin=$BUILD/bench/$1
    else
        log=$(cd "$bench_top" && cmake --preset default 2>&1 &&
            cmake --build --preset default --target "$1" "${jobs[@]}" 2>&1) ||
            { printf '%s\n' "$log" >&2; bench_die "building $1 failed"; }
        bin=$bench_top/build/default/bench/$1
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

# A loop volume on written blocks (a sparse file would be read as holes, not
# from the disk): the backing file $img on the real disk, attached with direct
# I/O as $dev, ext4 made on it and mounted at $work/mnt (bench_workdir first).
bench_loop_volume() { # size in MiB
    img=$(mktemp "/var/tmp/ostrevane-$bench_tag-bench-XXXXXX.img")
    dev=
    bench_on_exit 'rm -f "$img"'
    bench_on_exit '[[ -n $dev ]] && losetup -d "$dev"'
    bench_on_exit 'mountpoint -q "$work/mnt" && umount "$work/mnt"'
    dd if=/dev/zero of="$img" bs=1M count="$1" conv=fsync status=none
    dev=$(losetup --find --show --direct-io=on "$img")
    mkfs.ext4 -q -F -b 4096 "$dev"
    mkdir "$work/mnt"
    mount "$dev" "$work/mnt"
}

# The median of the numbers on standard input, one a line.
median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
