#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes N ulvo result objects (JSON lines, layout 1) of H hosts to standard
output: each host has a few volumes, each run an image, estimate or real test
at a rate of its own, a day apart per host, with the tape answers the program
gives for that rate. Deterministic (a fixed seed), so runs compare."""
import json, random, sys, uuid

n, hosts = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(28)
gens = [("LTO-5", 140.0), ("LTO-6", 160.0), ("LTO-7", 300.0), ("LTO-8", 360.0),
        ("LTO-9", 400.0), ("LTO-10", 400.0)]
tests = [("image", "Image Test"), ("estimate", "Estimation Test"), ("real", "Real Test")]
mounts = [("C:", "/", "/dev/sda2"), ("D:", "/srv/data", "/dev/sdb1"), ("E:", "/var/backup", "/dev/sdc1")]
out = sys.stdout
per_host = max(1, n // hosts)
for i in range(n):
    h = i % hosts
    k = i // hosts
    host = "host%05d.example.net" % h
    drive, mount, device = mounts[(h + k) % 3]
    command, test = tests[(h + 2 * k) % 3]
    base = 80 + (h * 37) % 500
    mb = max(1.0, base * (0.8 + 0.4 * rng.random()))
    bps = mb * 1048576
    secs = 512 / mb
    day = k % 28 + 1
    month = (k // 28) % 12 + 1
    time = "2026-%02d-%02dT%02d:%02d:%02dZ" % (month, day, h % 24, (h // 24) % 60, k % 60)
    keeps = [g for g, r in gens if bps >= r * 1e6]
    slow = [g for g, r in gens if bps < r * 1e6]
    report = ("-> Result of the '%s' for the drive %s \n     Time: 0min., %dsec.  (512MB Processed)\n"
              "     Transfer rate: %.2fMb/Sec \n \n \n" % (test, drive, int(secs), mb))
    o = {"layout": "ulvo-result", "layout_version": 1, "program": {"name": "ulvo", "version": "1.1"},
         "host": host, "time": time, "command": command,
         "run": {"id": str(uuid.UUID(int=rng.getrandbits(128), version=4)), "user": "root", "exit_status": 0},
         "test": test, "drive": drive, "drive_type": "fixed", "mount_point": mount, "device": device,
         "fs_type": "ext4", "named": {"as": drive, "by": "letter"},
         "device_info": {"model": "DISK", "logical_sector_bytes": 512, "physical_sector_bytes": 4096,
                         "rotational": False},
         "bytes_read": 536870912, "elapsed_seconds": secs, "megabyte_bytes": 1048576,
         "rate": {"basis": "measured", "bytes_per_second": bps, "mb_per_second": mb},
         "report": {"amount_mb": 512, "rate_mb_per_second": mb, "text": report},
         "caches": {"bypassed": True, "dropped": False},
         "tape": {"native_rate_unit": "decimal MB/s (1 MB = 1,000,000 bytes)",
                  "keeps_streaming": keeps, "too_slow_for": slow,
                  "generations": [{"name": g, "native_mb_per_second": r, "keeps_streaming": bps >= r * 1e6}
                                  for g, r in gens]}}
    out.write(json.dumps(o, separators=(",", ":")) + "\n")
