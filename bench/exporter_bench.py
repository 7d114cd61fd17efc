#!/usr/bin/python3
"""The exporter's figures, on the loopback interface: CPU per scrape against node_exporter,
scrape latency, and resident memory under a hostile load.

Usage: bench/exporter_bench.py [--build DIR] [--cards N] [cpu] [latency] [rss] [rss-tls]
       (default: build, 8 cards, every part)

cpu      voltrim-probe --listen (the simulated fleet) and node_exporter serving the same
         exposition from its textfile collector alone (--collector.disable-defaults
         --collector.textfile), side by side in one run: one scraper per server, as Prometheus
         scrapes (HTTP/1.1 kept alive, gzip), the two servers' scrapes interleaved. Twice: every
         scrape 1.1 s apart, so each makes a collection of its own (Prometheus's case), and 10
         scrapes a second (where scrapes within a second share a collection). CPU is each
         server's on-CPU time over the run, from the scheduler's per-thread figures
         (/proc/PID/task/*/schedstat; every thread lives through the run, which is checked).
latency  p50 and p99 of the scrape time at 10 scrapes a second, for both servers.
rss      resident memory of voltrim-probe --listen under the load the exporter must bear:
         1,000 connection attempts, then 6 idle connections, 6 clients sending a header a byte
         every 2 s, and 50 concurrent scrapers (20 scrapes each) at once; every scrape must be
         answered. Peak (VmHWM) and the highest VmRSS sampled are reported.
rss-tls  the same over TLS with basic auth (certificates made here with openssl).
"""
import argparse
import base64
import gzip
import http.client
import os
import shutil
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from exporter_support import (Exporter, free_port, make_certificates,  # noqa: E402
                              write_web_config)


def find_node_exporter():
    for name in ("prometheus-node-exporter", "node_exporter"):
        path = shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/bin:/usr/sbin")
        if path:
            return path
    sys.exit("node_exporter is not installed (scripts/install-deps installs it)")


def threads_of(pid):
    return sorted(os.listdir(f"/proc/{pid}/task"))


def cpu_ns(pid):
    """On-CPU nanoseconds of every live thread of pid."""
    total = 0
    for tid in threads_of(pid):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat", encoding="ascii") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass
    return total


class Scraper:
    """One kept-alive connection that scrapes as Prometheus does."""

    def __init__(self, port, context=None, auth=None):
        self.port, self.context, self.auth = port, context, auth
        self.conn = None

    def scrape(self):
        if self.conn is None:
            if self.context:
                self.conn = http.client.HTTPSConnection("127.0.0.1", self.port,
                                                        context=self.context, timeout=30)
            else:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        headers = {"Accept-Encoding": "gzip", "Accept": "text/plain;version=0.0.4"}
        if self.auth:
            headers["Authorization"] = "Basic " + base64.b64encode(self.auth.encode()).decode()
        start = time.perf_counter()
        try:
            self.conn.request("GET", "/metrics", headers=headers)
            resp = self.conn.getresponse()
            body = resp.read()
        except (OSError, http.client.HTTPException):
            self.conn.close()
            self.conn = None
            raise
        elapsed = time.perf_counter() - start
        if resp.status != 200:
            raise RuntimeError(f"status {resp.status}")
        if resp.getheader("Content-Encoding") == "gzip":
            body = gzip.decompress(body)
        return elapsed, body


def start_node_exporter(work, exposition):
    textfile = os.path.join(work, "textfile")
    os.makedirs(textfile, exist_ok=True)
    with open(os.path.join(textfile, "voltrim.prom"), "wb") as f:
        f.write(exposition)
    port = free_port()
    proc = subprocess.Popen(
        [find_node_exporter(), f"--web.listen-address=127.0.0.1:{port}",
         "--collector.disable-defaults", "--collector.textfile",
         f"--collector.textfile.directory={textfile}"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc, port
        except OSError:
            time.sleep(0.1)
    sys.exit("node_exporter did not start")


def side_by_side(servers, scrapes, gap):
    """Scrapes each server in turn, scrapes times, gap seconds between rounds; returns per
    server (CPU ns per scrape, scrape times)."""
    scrapers = {name: Scraper(port) for name, (pid, port) in servers.items()}
    for s in scrapers.values():  # warm up: connections open, first collections made
        for _ in range(3):
            s.scrape()
    tids = {name: threads_of(pid) for name, (pid, _) in servers.items()}
    before = {name: cpu_ns(pid) for name, (pid, _) in servers.items()}
    times = {name: [] for name in servers}
    next_round = time.monotonic()
    for _ in range(scrapes):
        for name, s in scrapers.items():
            times[name].append(s.scrape()[0])
        next_round += gap
        time.sleep(max(0.0, next_round - time.monotonic()))
    result = {}
    for name, (pid, _) in servers.items():
        used = cpu_ns(pid) - before[name]
        if threads_of(pid) != tids[name]:
            print(f"# warning: the threads of {name} changed during the run; its CPU is a floor")
        result[name] = (used / scrapes, times[name])
    return result


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def run_cpu_and_latency(args, parts):
    work = tempfile.mkdtemp(prefix="voltrim-exporter-bench-")
    exporter = Exporter(args.build, f"127.0.0.1:{free_port()}", cards=args.cards)
    node = None
    try:
        port = int(exporter.wait_serving().split("127.0.0.1:")[1].split(",")[0])
        exposition = Scraper(port).scrape()[1]
        node, node_port = start_node_exporter(work, exposition)
        servers = {"voltrim": (exporter.proc.pid, port), "node_exporter": (node.pid, node_port)}
        lines = exposition.count(b"\n")
        print(f"# {args.cards} simulated cards, an exposition of {len(exposition)} bytes, "
              f"{lines} lines; HTTP/1.1 kept alive, gzip")
        if "cpu" in parts:
            fresh = side_by_side(servers, args.fresh_scrapes, 1.1)
            v, n = fresh["voltrim"][0], fresh["node_exporter"][0]
            print(f"cpu_per_scrape_us fresh_collection voltrim={v / 1e3:.0f} "
                  f"node_exporter={n / 1e3:.0f} ratio={v / n:.2f} scrapes={args.fresh_scrapes} gap=1.1s")
        fast = side_by_side(servers, args.fast_scrapes, 0.1)
        if "cpu" in parts:
            v, n = fast["voltrim"][0], fast["node_exporter"][0]
            print(f"cpu_per_scrape_us at_10_per_s voltrim={v / 1e3:.0f} "
                  f"node_exporter={n / 1e3:.0f} ratio={v / n:.2f} scrapes={args.fast_scrapes}")
        if "latency" in parts:
            for name in servers:
                t = fast[name][1]
                print(f"latency_ms at_10_per_s {name} p50={percentile(t, 50) * 1e3:.2f} "
                      f"p99={percentile(t, 99) * 1e3:.2f} max={max(t) * 1e3:.2f} scrapes={len(t)}")
    finally:
        exporter.stop()
        if node:
            node.kill()
            node.wait()
        shutil.rmtree(work, ignore_errors=True)


def memory(pid):
    fields = {}
    with open(f"/proc/{pid}/status", encoding="ascii") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM", "Threads"):
                fields[key] = int(value.split()[0])
    return fields


def run_rss(args, tls):
    work = tempfile.mkdtemp(prefix="voltrim-exporter-rss-")
    extra, context, auth = [], None, None
    if tls:
        make_certificates(work)
        write_web_config(os.path.join(work, "web.yml"), {"prometheus": "secret"})
        extra = ["--web-config", os.path.join(work, "web.yml")]
        context = ssl.create_default_context(cafile=os.path.join(work, "ca.pem"))
        auth = "prometheus:secret"
    port = free_port()
    exporter = Exporter(args.build, f"127.0.0.1:{port}", extra, cards=args.cards)
    try:
        exporter.wait_serving()
        pid = exporter.proc.pid
        start = memory(pid)
        highest, stop = [start["VmRSS"], start["Threads"]], threading.Event()

        def sample():
            while not stop.wait(0.05):
                m = memory(pid)
                highest[0] = max(highest[0], m["VmRSS"])
                highest[1] = max(highest[1], m["Threads"])
        sampler = threading.Thread(target=sample)
        sampler.start()

        def attempts(n):
            for _ in range(n):
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=5).close()
                except OSError:
                    pass
        storm = [threading.Thread(target=attempts, args=(250,)) for _ in range(4)]
        for t in storm:
            t.start()
        for t in storm:
            t.join()

        idle = [socket.create_connection(("127.0.0.1", port), timeout=30) for _ in range(6)]
        slow = [socket.create_connection(("127.0.0.1", port), timeout=30) for _ in range(6)]
        for s in slow:
            s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n")
        trickling = threading.Event()

        def trickle():
            while not trickling.wait(2.0):
                for s in slow:
                    try:
                        s.sendall(b"X")
                    except OSError:
                        pass
        trickler = threading.Thread(target=trickle)
        trickler.start()

        answered, failed = [0], []

        def scraper():
            s = Scraper(port, context, auth)
            for _ in range(20):
                try:
                    s.scrape()
                    answered[0] += 1
                except (OSError, RuntimeError, http.client.HTTPException) as e:
                    failed.append(repr(e))
        scrapers = [threading.Thread(target=scraper) for _ in range(50)]
        for t in scrapers:
            t.start()
        for t in scrapers:
            t.join()
        trickling.set()
        trickler.join()
        for s in idle + slow:
            s.close()
        stop.set()
        sampler.join()
        end = memory(pid)
        print(f"rss_kib {'tls+auth' if tls else 'http'} start={start['VmRSS']} "
              f"highest_sampled={highest[0]} peak_vmhwm={end['VmHWM']} end={end['VmRSS']} "
              f"threads_max={highest[1]} scrapes_answered={answered[0]}/1000 "
              f"failed={len(failed)} {failed[:3] if failed else ''}")
    finally:
        exporter.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--cards", type=int, default=8)
    parser.add_argument("--fresh-scrapes", type=int, default=40)
    parser.add_argument("--fast-scrapes", type=int, default=300)
    parser.add_argument("parts", nargs="*", default=["cpu", "latency", "rss", "rss-tls"])
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    if {"cpu", "latency"} & set(args.parts):
        run_cpu_and_latency(args, args.parts)
    if "rss" in args.parts:
        run_rss(args, tls=False)
    if "rss-tls" in args.parts:
        run_rss(args, tls=True)


if __name__ == "__main__":
    main()
