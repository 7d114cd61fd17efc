#!/usr/bin/python3
"""What a run of each program costs from start to end: CPU time and peak resident memory of
short runs, the exporter's peak memory after a scrape, and how many shared libraries each
program loads. Given several build directories, it measures them side by side in one run,
interleaved, so that they can be compared.

Usage: bench/startup_cost.py [--runs N] [BUILD_DIR...]   (default: 15 runs, build)

version        voltrim --version
probe-version  voltrim-probe --version
plain-sim      VOLTRIM_EMIT=probe VOLTRIM_PROBE_SOURCE=sim voltrim --plain -i 10 (the probe
               included: it is voltrim's child)
plain-native   voltrim --plain -i 10, on this machine's cards
listen         voltrim --listen 127.0.0.1:PORT on this machine, after one scrape: peak memory only

CPU is user + system time from wait4 (the child and what it reaped), from a process started
with posix_spawn. Peak memory (ru_maxrss) is taken under /usr/bin/time, which forks from a
small process: a child of this Python would carry Python's pages into its figure. Figures are
medians over the runs.
"""
import argparse
import os
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

SHORT = {
    "version": ({}, ["voltrim", "--version"]),
    "probe-version": ({}, ["voltrim-probe", "--version"]),
    "plain-sim": ({"VOLTRIM_EMIT": "probe", "VOLTRIM_PROBE_SOURCE": "sim"},
                  ["voltrim", "--plain", "-i", "10"]),
    "plain-native": ({}, ["voltrim", "--plain", "-i", "10"]),
}


def environment(extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VOLTRIM_")}
    env.update(extra)
    return env


def cpu_ms(build, extra, argv):
    path = os.path.join(build, argv[0])
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        pid = os.posix_spawn(path, argv, environment(extra),
                             file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
    finally:
        os.close(devnull)
    _, status, ru = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{path} {argv[1:]}: status {os.waitstatus_to_exitcode(status)}")
    return (ru.ru_utime + ru.ru_stime) * 1e3


def max_rss_kib(build, extra, argv):
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name,
                        os.path.join(build, argv[0]), *argv[1:]],
                       env=environment(extra), stdout=subprocess.DEVNULL, check=True)
        return int(report.read().split()[-1])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listen_peak_kib(build):
    """VmHWM of voltrim --listen once it has answered one scrape."""
    port = free_port()
    proc = subprocess.Popen([os.path.join(build, "voltrim"), "--listen", f"127.0.0.1:{port}"],
                            env=environment({}), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        for line in proc.stderr:
            if "serving " in line:
                break
        else:
            sys.exit(f"{build}/voltrim --listen did not serve")
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=30) as resp:
            resp.read()
        with open(f"/proc/{proc.pid}/status", encoding="ascii") as f:
            return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)


def libraries(path):
    if not os.path.exists(path):
        return "-"
    out = subprocess.run(["ldd", path], capture_output=True, text=True, check=True).stdout
    return str(len(out.splitlines()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("builds", nargs="*", default=["build"])
    opts = parser.parse_args()
    builds = [os.path.abspath(b) for b in opts.builds]
    cpu = {(b, n): [] for b in builds for n in SHORT}
    rss = {(b, n): [] for b in builds for n in [*SHORT, "listen"]}
    for _ in range(opts.runs):
        for name, (extra, argv) in SHORT.items():
            for b in builds:
                cpu[b, name].append(cpu_ms(b, extra, argv))
                rss[b, name].append(max_rss_kib(b, extra, argv))
        for b in builds:
            rss[b, "listen"].append(listen_peak_kib(b))
    for b in builds:
        print(f"{b}: shared libraries (ldd lines): voltrim {libraries(b + '/voltrim')}, "
              f"voltrim-probe {libraries(b + '/voltrim-probe')}, "
              f"voltrim-net {libraries(b + '/voltrim-net')}")
    print(f"medians of {opts.runs} runs")
    print(f"{'case':<14} {'build':<40} {'CPU ms':>8} {'max RSS KiB':>12}")
    for name in [*SHORT, "listen"]:
        for b in builds:
            c = f"{statistics.median(cpu[b, name]):.2f}" if (b, name) in cpu else "-"
            print(f"{name:<14} {b[-40:]:<40} {c:>8} {statistics.median(rss[b, name]):>12.0f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
