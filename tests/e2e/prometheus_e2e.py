#!/usr/bin/python3
"""A fleet on Prometheus, end to end, on the loopback interface.

Usage: prometheus_e2e.py BIN_DIR UNIT_FILE

Runs the textfile unit's own command (with voltrim from BIN_DIR on PATH and the probe's
simulated fleet as its source) into a scratch textfile directory, once with a voltrim that fails
(the previous file must stay as it was) and once for real; then starts Debian's
prometheus-node-exporter and prometheus on free ports of 127.0.0.1 with a scrape every second,
and waits until Prometheus's HTTP API returns b70_gpu_power_milliwatts of both simulated cards
with the values voltrim wrote, and node_textfile_scrape_error is 0. Both servers are stopped by
their process ids whatever happens. Bounded by DEADLINE_S; exits 77 (skipped) when the servers
are not installed.
"""
import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

DEADLINE_S = 45
TEXTFILE = "voltrim.prom"


def find_tool(*names):
    for name in names:
        path = shutil.which(name, path=os.environ.get("PATH", "") + ":/usr/bin:/usr/sbin")
        if path:
            return path
    return None


def unit_command(unit_file):
    """The unit's ExecStart as an argument vector and its Environment= settings."""
    argv, env = None, {}
    with open(unit_file, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("ExecStart="):
                # systemd turns "$$" into a literal "$" for the shell it starts.
                argv = [a.replace("$$", "$") for a in shlex.split(line[len("ExecStart="):])]
            elif line.startswith("Environment="):
                key, _, value = line[len("Environment="):].partition("=")
                env[key] = value
    if not argv:
        sys.exit(f"FAIL: no ExecStart= in {unit_file}")
    return argv, env


def written_power(path):
    """gpu label → value of b70_gpu_power_milliwatts in the textfile."""
    pattern = re.compile(r'^b70_gpu_power_milliwatts\{gpu="(\d+)",[^}]*\} (\d+)$')
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = pattern.match(line.rstrip("\n"))
            if m:
                values[m.group(1)] = float(m.group(2))
    return values


def free_ports(n):
    """n distinct free loopback ports: all held open until all are chosen."""
    socks = [socket.socket(socket.AF_INET, socket.SOCK_STREAM) for _ in range(n)]
    try:
        for s in socks:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in socks]
    finally:
        for s in socks:
            s.close()


def query(port, expr):
    url = f"http://127.0.0.1:{port}/api/v1/query?" + urllib.parse.urlencode({"query": expr})
    with urllib.request.urlopen(url, timeout=2) as resp:
        body = json.load(resp)
    if body.get("status") != "success":
        return []
    return body["data"]["result"]


def stop(proc):
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait()


def run_unit_command(bin_dir, unit_file, textfile_dir, extra_env):
    argv, unit_env = unit_command(unit_file)
    env = dict(os.environ)
    env.update(unit_env)
    env.update({
        "TEXTFILE_DIR": textfile_dir,
        "PATH": bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
        "VOLTRIM_PROBE_CMD": os.path.join(bin_dir, "voltrim-probe"),
        "VOLTRIM_PROBE_SOURCE": "sim",
    })
    env.update(extra_env)
    return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=20).returncode


def check_failed_run_keeps_file(bin_dir, unit_file, textfile_dir):
    """A run whose voltrim fails leaves the previous textfile as it was, and no temporary."""
    path = os.path.join(textfile_dir, TEXTFILE)
    with open(path, "w", encoding="utf-8") as f:
        f.write("previous\n")
    status = run_unit_command(bin_dir, unit_file, textfile_dir, {"VOLTRIM_EMIT": "bogus"})
    with open(path, encoding="utf-8") as f:
        kept = f.read()
    left = sorted(os.listdir(textfile_dir))
    if status == 0 or kept != "previous\n" or left != [TEXTFILE]:
        sys.exit(f"FAIL: a failing voltrim gave status {status}, textfile {kept!r}, files {left}")


def produce_textfile(bin_dir, unit_file, textfile_dir):
    status = run_unit_command(bin_dir, unit_file, textfile_dir, {"VOLTRIM_EMIT": "probe"})
    if status != 0:
        sys.exit(f"FAIL: the unit's command exited with {status}")
    left = sorted(os.listdir(textfile_dir))
    if left != [TEXTFILE]:
        sys.exit(f"FAIL: the textfile directory holds {left}, not just {TEXTFILE}")
    power = written_power(os.path.join(textfile_dir, TEXTFILE))
    if sorted(power) != ["0", "1"]:
        sys.exit(f"FAIL: the textfile has power samples for cards {sorted(power)}, not 0 and 1")
    return power


def wait_for_scrape(prom_port, power, deadline):
    """Polls the HTTP API until it serves what voltrim wrote; returns the last state seen."""
    seen = "nothing yet"
    while time.monotonic() < deadline:
        try:
            got = {r["metric"].get("gpu"): float(r["value"][1])
                   for r in query(prom_port, "b70_gpu_power_milliwatts")}
            errs = [float(r["value"][1]) for r in query(prom_port, "node_textfile_scrape_error")]
            seen = f"power {got}, node_textfile_scrape_error {errs}"
            if got == power and errs == [0.0]:
                return True, seen
        except OSError as e:  # not listening yet
            seen = f"no answer ({e})"
        time.sleep(0.5)
    return False, seen


def main():
    bin_dir, unit_file = sys.argv[1], sys.argv[2]
    node_exporter = find_tool("prometheus-node-exporter", "node_exporter")
    prometheus = find_tool("prometheus")
    if not node_exporter or not prometheus:
        print("SKIP: prometheus and prometheus-node-exporter are not installed "
              "(scripts/install-deps installs them)")
        return 77

    deadline = time.monotonic() + DEADLINE_S
    work = tempfile.mkdtemp(prefix="voltrim-prom-e2e-")
    procs = []
    try:
        textfile_dir = os.path.join(work, "textfile")
        os.mkdir(textfile_dir)
        check_failed_run_keeps_file(bin_dir, unit_file, textfile_dir)
        power = produce_textfile(bin_dir, unit_file, textfile_dir)

        ne_port, prom_port = free_ports(2)
        config = os.path.join(work, "prometheus.yml")
        with open(config, "w", encoding="utf-8") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                    f"      - targets: ['127.0.0.1:{ne_port}']\n")
        log = open(os.path.join(work, "servers.log"), "w", encoding="utf-8")
        procs.append(subprocess.Popen(
            [node_exporter, f"--web.listen-address=127.0.0.1:{ne_port}",
             "--collector.disable-defaults", "--collector.textfile",
             f"--collector.textfile.directory={textfile_dir}"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log))
        procs.append(subprocess.Popen(
            [prometheus, f"--config.file={config}", f"--storage.tsdb.path={work}/data",
             f"--web.listen-address=127.0.0.1:{prom_port}"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log))

        ok, seen = wait_for_scrape(prom_port, power, deadline)
        if not ok:
            log.flush()
            with open(log.name, encoding="utf-8") as f:
                sys.stdout.write(f.read()[-4000:])
            print(f"FAIL: within {DEADLINE_S} s Prometheus served {seen}; voltrim wrote {power}")
            return 1
        print(f"OK: Prometheus scraped {power} from voltrim's textfile")
        return 0
    finally:
        for p in procs:
            stop(p)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
