# SPDX-License-Identifier: GPL-3.0-or-later
# The raw-read benchmark's udisks case, sourced by bench/run-raw after its
# loop volume is up: the Image test run by ulvo as nobody, the device reached
# through a read-only descriptor from udisks (a private system bus, polkitd
# with a rule that allows nobody, udisksd that knows only the bench's device),
# against dd iflag=direct run as root on the same device, same blocks, once
# per core set of CPUS= with both sides pinned alike (the daemons are not).
# Needs $dev, $work, $bin, $rounds, $cpusets and dd_mbps from run-raw, and
# median and bench_pin from lib.sh.

# Starts a daemon in the background as a child of this script; its pid in $!.
raw_udisks_start() { # log, command...
    local log=$1
    shift
    "$@" >"$log" 2>&1 </dev/null &
}

raw_udisks_stop() { # pid
    kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true
}

bench_raw_udisks() {
    local ulvo u stack bus i a b r
    ulvo=$(dirname "$(dirname "$bin")")/ulvo # the build's own, beside bench/
    if [[ -n ${BUILD:-} || -z ${DRIVER:-} ]]; then
        (cd "$bench_top" && cmake --build "$(dirname "$(dirname "$bin")")" --target ulvo ${JOBS:+-j "$JOBS"} >/dev/null) ||
            bench_die "building ulvo failed"
    fi
    [[ -x $ulvo ]] || { echo "udisks case skipped: no ulvo at $ulvo"; return 0; }
    bench_need_tools dbus-daemon gdbus unshare setpriv jq /usr/lib/polkit-1/polkitd /usr/libexec/udisks2/udisksd

    # Everything nobody needs lies in a folder it may enter.
    chmod 711 "$work"
    stack=$work/udisks
    mkdir -m 755 "$stack" "$stack/rules"
    cp "$ulvo" "$stack/ulvo"
    chmod 755 "$stack/ulvo"
    cat >"$stack/rules/50-bench.rules" <<'RULE'
polkit.addRule(function(action, subject) {
    if ((action.id == "org.freedesktop.udisks2.open-device" ||
         action.id == "org.freedesktop.udisks2.open-device-system") && subject.user == "nobody")
        return polkit.Result.YES;
});
RULE
    sed -e "s#<listen>[^<]*</listen>#<listen>unix:path=$stack/bus</listen>#" \
        -e "s#<pidfile>[^<]*</pidfile>##" \
        -e "s#<includedir>system.d</includedir>#<includedir>/usr/share/dbus-1/system.d</includedir>#" \
        -e "/<standard_system_servicedirs *\/>/d" -e "/<servicehelper>/d" \
        /usr/share/dbus-1/system.conf >"$stack/system.conf"
    bus=unix:path=$stack/bus

    raw_udisks_start "$stack/bus.log" dbus-daemon --config-file="$stack/system.conf" --nofork --nopidfile
    bench_on_exit "raw_udisks_stop $!"
    for ((i = 0; i < 500; i++)); do [[ -S $stack/bus ]] && break; sleep 0.01; done
    raw_udisks_start "$stack/polkitd.log" env DBUS_SYSTEM_BUS_ADDRESS="$bus" unshare -m sh -c \
        "mount --make-rprivate / && mount --bind '$stack/rules' /etc/polkit-1/rules.d && exec /usr/lib/polkit-1/polkitd --no-debug"
    bench_on_exit "raw_udisks_stop $!"
    DBUS_SYSTEM_BUS_ADDRESS=$bus gdbus wait --system --timeout 30 org.freedesktop.PolicyKit1 ||
        bench_die "polkitd did not start (see $stack/polkitd.log)"
    u=$(printf 'b%d:%d' "$(stat -c '0x%t' "$dev")" "$(stat -c '0x%T' "$dev")")
    raw_udisks_start "$stack/udisksd.log" env DBUS_SYSTEM_BUS_ADDRESS="$bus" unshare -m sh -c \
        "mount --make-rprivate / && mount -t tmpfs tmpfs /run && mkdir -p /run/udev/data && echo I:1 >/run/udev/data/$u && exec /usr/libexec/udisks2/udisksd"
    bench_on_exit "raw_udisks_stop $!"
    DBUS_SYSTEM_BUS_ADDRESS=$bus gdbus wait --system --timeout 30 org.freedesktop.UDisks2 ||
        bench_die "udisksd did not start (see $stack/udisksd.log)"

    # The Image test's rate as nobody, in MB/s (1 MB = 1,048,576 bytes); the
    # run counts only when it read the bench's device. The volume is named by
    # its device (nobody may not enter the work folder above its mount point),
    # which other volumes coming and going do not move, as they move letters.
    udisks_mbps() {
        local out
        out=$(cd / && DBUS_SYSTEM_BUS_ADDRESS=$bus "${pin[@]}" setpriv --reuid nobody --regid nogroup --clear-groups \
            "$stack/ulvo" image "$dev" --json) || bench_die "ulvo as nobody failed on $dev"
        [[ $(jq -r .device <<<"$out") == "$dev" ]] || bench_die "ulvo image $dev read $(jq -r .device <<<"$out")"
        jq -r '.rate.bytes_per_second / 1048576' <<<"$out"
    }

    pin=()
    udisks_mbps >/dev/null; dd_mbps >/dev/null
    local set ratios ours theirs
    for set in "${cpusets[@]}"; do
        bench_pin "$set"
        echo "Image test through udisks, $cores cores"
        ratios=() ours=() theirs=()
        for ((r = 1; r <= rounds; r++)); do
            if (( r % 2 )); then a=$(udisks_mbps); b=$(dd_mbps); else b=$(dd_mbps); a=$(udisks_mbps); fi
            ours+=("$a") theirs+=("$b")
            ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
            printf 'round %d: Image test through udisks as nobody %8.1f MB/s  dd as root %8.1f MB/s  ratio %s\n' \
                "$r" "$a" "$b" "${ratios[-1]}"
        done
        printf 'median udisks ratio, %d cores (ulvo image as nobody / dd as root): %.3f  (goal >= 0.97)\n' \
            "$cores" "$(printf '%s\n' "${ratios[@]}" | median)"
    done
}
