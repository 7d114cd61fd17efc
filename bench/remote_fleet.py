#!/usr/bin/python3
"""A fleet in a Prometheus on the loopback interface, and what voltrim's client and its
dashboard pay for it.

Usage: bench/remote_fleet.py [BUILD_DIR] [HOSTS] [CARDS] [REFRESHES] [HISTORY_S] [DASHBOARD_S]
       (build 50 8 50 120 60)

Each host is an exposition of voltrim-probe's simulated fleet of CARDS cards with the instance
label gpu-NN:9100. One HTTP server here serves all of them as one exposition, which Prometheus
scrapes every second keeping the instance labels (honor_labels). Once Prometheus has held every
card for HISTORY_S seconds, remote_bench times REFRESHES refreshes and five histories of every
card over those seconds, a point a second, and tells the client's resident memory. Then
`voltrim --prometheus` itself runs on a 200x60 pseudo-terminal, refreshing every second, for
DASHBOARD_S seconds: its CPU per refresh (all its threads, drawing and the terminal included,
from /proc/PID/stat) and its resident memory. Every process is stopped by its id whatever
happens.
"""
import fcntl
import http.server
import os
import pty
import re
import select
import signal
import struct
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from prometheus_e2e import find_tool, free_ports, query, stop  # noqa: E402

SAMPLE = re.compile(r"^([a-z0-9_]+)(\{(.*)\})? (.*)$")
REFRESHED = re.compile(rb"ok at (\d\d:\d\d:\d\d)")


def exposition(probe, hosts, cards):
    """All hosts' samples, family by family, each host's with its instance label."""
    env = dict(os.environ, VOLTRIM_PROBE_SOURCE="sim", VOLTRIM_PROBE_SIM_CARDS=str(cards))
    families, order = {}, []
    for n in range(hosts):
        text = subprocess.run([probe, "--plain", "--format", "prom", "-i", "100"], env=env, check=True,
                              capture_output=True, text=True).stdout
        instance = f'instance="gpu-{n:02d}:9100"'
        for line in text.splitlines():
            if line.startswith("# HELP ") or line.startswith("# TYPE "):
                name = line.split(" ")[2]
                if name not in families:
                    families[name] = [[], []]
                    order.append(name)
                if n == 0:
                    families[name][0].append(line)
                continue
            m = SAMPLE.match(line)
            if not m:
                continue
            labels = instance + ("," + m.group(3) if m.group(3) else "")
            families[m.group(1)][1].append(f"{m.group(1)}{{{labels}}} {m.group(4)}")
    return "".join("\n".join(families[f][0] + families[f][1]) + "\n" for f in order).encode()


def serve(body, port):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; version=0.0.4")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Dashboard:
    """voltrim --prometheus URL on a pseudo-terminal of 200x60, its output read as it comes
    (a terminal that is not read would stop it), the refreshes it shows counted."""

    def __init__(self, voltrim, url):
        self.stamps, self.ended = set(), False
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 60, 200, 0, 0))
            env = dict(os.environ, TERM="xterm-256color", VOLTRIM_REFRESH_INTERVAL="1s")
            os.execve(voltrim, [voltrim, "--prometheus", url], env)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        tail = b""
        while True:
            ready, _, _ = select.select([self.fd], [], [], 0.5)
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.ended = True
                return
            text = tail + chunk
            self.stamps.update(REFRESHED.findall(text))
            tail = text[-64:]

    def cpu_s(self):
        """User and system time of all its threads so far, ended ones included."""
        with open(f"/proc/{self.pid}/stat", encoding="utf-8") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def status_kib(self, key):
        with open(f"/proc/{self.pid}/status", encoding="utf-8") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        return -1

    def stop(self):
        if not self.ended:
            os.write(self.fd, b"q")
        for _ in range(50):
            if os.waitpid(self.pid, os.WNOHANG)[0] == self.pid:
                return
            time.sleep(0.1)
        os.kill(self.pid, signal.SIGKILL)
        os.waitpid(self.pid, 0)


def measure_dashboard(voltrim, url, seconds):
    """The program's CPU per refresh and its memory, once the first refresh is on screen."""
    dash = Dashboard(voltrim, url)
    try:
        deadline = time.monotonic() + 30
        while not dash.stamps and time.monotonic() < deadline and not dash.ended:
            time.sleep(0.1)
        if not dash.stamps:
            sys.exit("the dashboard showed no refresh within 30 s")
        first, cpu0 = len(dash.stamps), dash.cpu_s()
        time.sleep(seconds)
        cpu, refreshes = dash.cpu_s() - cpu0, len(dash.stamps) - first
        print(f"dashboard: {refreshes} refreshes in {seconds} s, cpu {cpu * 1000:.0f} ms, "
              f"{cpu * 1000 / max(refreshes, 1):.1f} ms a refresh (its frames included); "
              f"VmRSS {dash.status_kib('VmRSS')} KiB, VmHWM {dash.status_kib('VmHWM')} KiB "
              f"(RssFile {dash.status_kib('RssFile')} KiB: the program and its libraries; "
              f"RssAnon {dash.status_kib('RssAnon')} KiB)")
    finally:
        dash.stop()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    defaults = ["50", "8", "50", "120", "60"]
    args = sys.argv[2:7]
    hosts, cards, refreshes, history_s, dashboard_s = \
        (int(a) for a in args + defaults[len(args):])
    prometheus = find_tool("prometheus")
    if not prometheus:
        sys.exit("prometheus is not installed (scripts/install-deps installs it)")
    body = exposition(os.path.join(build, "voltrim-probe"), hosts, cards)
    print(f"# {hosts} hosts of {cards} cards: an exposition of {len(body)} bytes")
    work = tempfile.mkdtemp(prefix="voltrim-remote-bench-")
    exporter_port, prom_port = free_ports(2)
    server = serve(body, exporter_port)
    proc = None
    try:
        with open(os.path.join(work, "prometheus.yml"), "w", encoding="utf-8") as f:
            f.write("global:\n  scrape_interval: 1s\n"
                    "scrape_configs:\n  - job_name: fleet\n    honor_labels: true\n"
                    f"    static_configs:\n      - targets: ['127.0.0.1:{exporter_port}']\n")
        log = open(os.path.join(work, "prometheus.log"), "w", encoding="utf-8")
        proc = subprocess.Popen([prometheus, f"--config.file={work}/prometheus.yml",
                                 f"--storage.tsdb.path={work}/data",
                                 f"--web.listen-address=127.0.0.1:{prom_port}"],
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        deadline = time.monotonic() + 120
        while True:
            try:
                got = query(prom_port, "count(b70_gpu_power_milliwatts)")
                if got and int(got[0]["value"][1]) == hosts * cards:
                    break
            except OSError:
                pass
            if time.monotonic() > deadline:
                sys.exit("Prometheus did not take the fleet within 120 s")
            time.sleep(0.5)
        print(f"# the fleet is in Prometheus; {history_s} s of its history to come")
        time.sleep(history_s)
        subprocess.run([os.path.join(build, "bench", "remote_bench"), f"http://127.0.0.1:{prom_port}",
                        str(refreshes), str(history_s)], check=True)
        measure_dashboard(os.path.join(build, "voltrim"), f"http://127.0.0.1:{prom_port}",
                          dashboard_s)
    finally:
        if proc:
            stop(proc)
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
