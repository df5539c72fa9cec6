#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/clean-test-volumes between two made-up checkouts: what carries its
# own tag goes (a mounted loop volume, a stopped server with a share mounted
# inside another, a temporary folder), the other checkout's stays as it was,
# and a pid file whose number now names a younger process ends nothing.
#   CleanTestVolumesTest.sh path/to/scripts/clean-test-volumes
set -euo pipefail
clean=$1
[[ $EUID -eq 0 ]] || { echo "skipped: needs root and loop devices"; exit 77; }
ours=cleanours$$
theirs=cleantheirs$$
stale=

cleanup() {
    [[ -n $stale ]] && kill "$stale" 2>/dev/null
    OSTREVANE_TAG=$ours "$clean"
    OSTREVANE_TAG=$theirs "$clean"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# What a stopped test run of a checkout leaves behind.
leave() { # tag
    local p=ostrevane-$1 img dev dir pid
    img=$(mktemp "/var/tmp/$p-loop-XXXXXX.img")
    truncate -s 16M "$img"
    dev=$(losetup --find --show "$img")
    mkfs.ext4 -q -F "$dev"
    dir=$(mktemp -d "/tmp/$p-loop-XXXXXX")
    mkdir "$dir/mnt"
    mount "$dev" "$dir/mnt"
    # A server with a session below it, stopped as a test stops it, and a
    # share mounted inside another below its folder.
    dir=$(mktemp -d "/tmp/$p-sshfs-XXXXXX")
    (setsid sh -c 'sleep 600 & wait' </dev/null >/dev/null 2>&1 & echo $! >"$dir/sshd.pid")
    for _ in $(seq 50); do
        pid=$(cat "$dir/sshd.pid")
        [[ -n $(pgrep -P "$pid") ]] && break
        sleep 0.1
    done
    kill -STOP "$pid" $(pgrep -P "$pid")
    mkdir "$dir/mnt"
    mount -t tmpfs none "$dir/mnt"
    mkdir "$dir/mnt/inner"
    mount -t tmpfs none "$dir/mnt/inner"
    mkdir -p "$(mktemp -d "/tmp/$p-tmp-XXXXXX")/a/b"
}
alive() { [[ -r /proc/$1/stat && $(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) != Z ]]; }
mounts_of() { awk -v pat="/ostrevane-$1-" '$2 ~ pat { n++ } END { print n + 0 }' /proc/mounts; }
loops_of() { losetup -l -n -O BACK-FILE | grep -c "/ostrevane-$1-" || true; }
servers_of() { # the server and its session, with their states
    local pid
    pid=$(cat /tmp/ostrevane-"$1"-sshfs-*/sshd.pid)
    for p in $pid $(pgrep -P "$pid"); do awk '{ print $3 }' "/proc/$p/stat"; done | tr -d '\n'
}

leave "$ours"
leave "$theirs"
# A pid file of ours written before the process that now has its number.
setsid sleep 600 </dev/null >/dev/null 2>&1 &
stale=$!
echo "$stale" >"$(ls -d /tmp/ostrevane-"$ours"-tmp-*)/server.pid"
touch -d '1 hour ago' /tmp/ostrevane-"$ours"-tmp-*/server.pid
ourpid=$(cat /tmp/ostrevane-"$ours"-sshfs-*/sshd.pid)
ourchild=$(pgrep -P "$ourpid")
[[ $(mounts_of "$ours") == 3 && $(loops_of "$ours") == 1 && $(servers_of "$ours") == TT ]] ||
    fail "the leftovers were not made"
before=$(servers_of "$theirs")

OSTREVANE_TAG=$ours "$clean"

[[ $(mounts_of "$ours") == 0 ]] || fail "a mount of ours is left"
[[ $(loops_of "$ours") == 0 ]] || fail "a loop device of ours is left"
ls -d /tmp/ostrevane-"$ours"-* /var/tmp/ostrevane-"$ours"-* 2>/dev/null && fail "a file of ours is left"
for _ in $(seq 50); do
    alive "$ourpid" || alive "$ourchild" || break
    sleep 0.1
done
alive "$ourpid" && fail "our server still runs"
alive "$ourchild" && fail "our server's session still runs"
alive "$stale" || fail "the process that took a stale pid was ended"

[[ $(mounts_of "$theirs") == 3 ]] || fail "the other checkout lost a mount"
[[ $(loops_of "$theirs") == 1 ]] || fail "the other checkout lost its loop device"
[[ $(servers_of "$theirs") == "$before" && $before == TT ]] || fail "the other checkout's server changed"
[[ $(ls -d /tmp/ostrevane-"$theirs"-* /var/tmp/ostrevane-"$theirs"-* | wc -l) == 4 ]] ||
    fail "the other checkout lost a folder or file"
echo "clean-test-volumes: removed its own tag's leftovers only"
