#!/usr/bin/python3
"""A fleet on Prometheus, end to end, on the loopback interface.

Usage: prometheus_e2e.py BIN_DIR UNIT_FILE RULES_FILE DASHBOARD

Runs the textfile unit's own command (its Environment= settings with INTERVAL_MS at 1000 as a
drop-in would set it, voltrim from BIN_DIR on PATH, the probe's simulated fleet as its source)
into a scratch textfile directory: once with a voltrim that fails (the previous file must stay
as it was), then as the service runs it, for as long as the test. Debian's
prometheus-node-exporter and prometheus run on free ports of 127.0.0.1 with a scrape every
second and the alerting rules loaded. The test waits until Prometheus's HTTP API returns
b70_gpu_power_milliwatts of both simulated cards with values voltrim wrote and
node_textfile_scrape_error 0, checks that every alerting rule evaluates, and that every query of
the Grafana dashboard, with its variables set to the values their own queries find, returns at
least one series. The service's command ends on SIGTERM without leaving a temporary file. Every
process is stopped by its id whatever happens. Bounded by DEADLINE_S; exits 77 (skipped) when the
servers are not installed.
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
    """The unit's ExecStart as written and its Environment= settings."""
    argv, env = None, {}
    with open(unit_file, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("ExecStart="):
                argv = shlex.split(line[len("ExecStart="):])
            elif line.startswith("Environment="):
                key, _, value = line[len("Environment="):].partition("=")
                env[key] = value
    if not argv:
        sys.exit(f"FAIL: no ExecStart= in {unit_file}")
    return argv, env


def expand(argv, env):
    """systemd's ${NAME} in the arguments of ExecStart."""
    return [re.sub(r"\$\{(\w+)\}", lambda m: env.get(m.group(1), ""), a) for a in argv]


def written_power(path):
    """gpu label → value of b70_gpu_power_milliwatts in the textfile (empty before the first)."""
    pattern = re.compile(r'^b70_gpu_power_milliwatts\{gpu="(\d+)",[^}]*\} (\d+)$')
    values = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = pattern.match(line.rstrip("\n"))
                if m:
                    values[m.group(1)] = float(m.group(2))
    except FileNotFoundError:
        pass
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


def api(port, path, params):
    url = f"http://127.0.0.1:{port}/api/v1/{path}?" + urllib.parse.urlencode(params)
    with urllib.request.urlopen(url, timeout=2) as resp:
        body = json.load(resp)
    if body.get("status") != "success":
        return []
    return body["data"]


def query(port, expr):
    data = api(port, "query", {"query": expr})
    return data["result"] if data else []


def stop(proc):
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait()


def service_env(bin_dir, unit_env, textfile_dir, extra_env):
    env = dict(os.environ)
    env.update(unit_env)
    env.update({
        "TEXTFILE_DIR": textfile_dir,
        "INTERVAL_MS": "1000",
        "PATH": bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
        "VOLTRIM_PROBE_CMD": os.path.join(bin_dir, "voltrim-probe"),
        "VOLTRIM_PROBE_SOURCE": "sim",
    })
    env.update(extra_env)
    return env


def check_failed_run_keeps_file(argv, env, textfile_dir):
    """A run whose voltrim fails leaves the previous textfile as it was, and no temporary."""
    path = os.path.join(textfile_dir, TEXTFILE)
    with open(path, "w", encoding="utf-8") as f:
        f.write("previous\n")
    status = subprocess.run(expand(argv, env), env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            timeout=20).returncode
    with open(path, encoding="utf-8") as f:
        kept = f.read()
    left = sorted(os.listdir(textfile_dir))
    if status == 0 or kept != "previous\n" or left != [TEXTFILE]:
        sys.exit(f"FAIL: a failing voltrim gave status {status}, textfile {kept!r}, files {left}")
    os.remove(path)


class Written:
    """Every power value the service has written per card, as seen by polling the textfile."""

    def __init__(self, path):
        self.path = path
        self.seen = {}

    def poll(self):
        for gpu, value in written_power(self.path).items():
            self.seen.setdefault(gpu, set()).add(value)


def wait_for_scrape(prom_port, written, deadline):
    """Polls the HTTP API until it serves what voltrim wrote; returns the last state seen."""
    seen = "nothing yet"
    while time.monotonic() < deadline:
        written.poll()
        try:
            got = {r["metric"].get("gpu"): float(r["value"][1])
                   for r in query(prom_port, "b70_gpu_power_milliwatts")}
            errs = [float(r["value"][1]) for r in query(prom_port, "node_textfile_scrape_error")]
            seen = f"power {got}, node_textfile_scrape_error {errs}"
            written.poll()
            if (sorted(got) == ["0", "1"] and errs == [0.0]
                    and all(v in written.seen.get(g, ()) for g, v in got.items())):
                return True, seen
        except OSError as e:  # not listening yet
            seen = f"no answer ({e})"
        time.sleep(0.5)
    return False, seen


def check_rules(prom_port, deadline):
    """Every alerting rule has been evaluated without an error."""
    state = "no rules yet"
    while time.monotonic() < deadline:
        groups = api(prom_port, "rules", {}).get("groups", [])
        rules = [r for g in groups for r in g["rules"]]
        state = [(r["name"], r.get("health"), r.get("lastError", "")) for r in rules]
        if rules and all(r.get("health") == "ok" for r in rules):
            return len(rules)
        time.sleep(0.5)
    sys.exit(f"FAIL: the alerting rules did not all evaluate: {state}")


def regex_of(values):
    """A multi-value variable as Grafana writes it into a Prometheus regex."""
    escaped = [re.sub(r"([\\^$.|?*+()\[\]{}])", r"\\\\\1", v) for v in values]
    return "(" + "|".join(escaped) + ")"


def substitute(expr, variables):
    for name, value in variables.items():
        expr = expr.replace("${" + name + "}", value).replace("$" + name, value)
    if "$" in expr:
        sys.exit(f"FAIL: a variable is left in {expr!r}")
    return expr


def variable_values(prom_port, variable, variables):
    """The values of a label_values(METRIC, LABEL) variable, from Prometheus's label API."""
    m = re.fullmatch(r"label_values\((.*), *(\w+)\)", variable["query"]["query"])
    if not m:
        sys.exit(f"FAIL: variable {variable['name']} is not a label_values query")
    match = substitute(m.group(1), variables)
    return api(prom_port, f"label/{m.group(2)}/values", {"match[]": match})


def check_dashboard(prom_port, dashboard, want_instances, deadline):
    """Each panel query returns a series with the variables at the values their queries find
    (both simulated cards; the second is parked and has no clients, so not each card alone).
    want_instances: the instance variable's values, sorted."""
    with open(dashboard, encoding="utf-8") as f:
        dash = json.load(f)
    variables, values = {}, {}
    for v in dash["templating"]["list"]:
        if v["type"] != "query":
            continue
        values[v["name"]] = variable_values(prom_port, v, variables)
        variables[v["name"]] = regex_of(values[v["name"]])
    if values.get("instance") != want_instances or values.get("card") != ["0", "1"]:
        sys.exit(f"FAIL: the dashboard's variables found {values}")
    targets = [(p["title"], t["expr"]) for p in dash["panels"] for t in p.get("targets", [])]
    for title, expr in targets:
        q = substitute(expr, variables)
        while not query(prom_port, q):
            if time.monotonic() > deadline:
                sys.exit(f"FAIL: panel {title!r}: {q} returns no series")
            time.sleep(0.5)
    return len(targets)


def main():
    bin_dir, unit_file, rules_file, dashboard = sys.argv[1:5]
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
        argv, unit_env = unit_command(unit_file)
        check_failed_run_keeps_file(
            argv, service_env(bin_dir, unit_env, textfile_dir, {"VOLTRIM_EMIT": "bogus"}),
            textfile_dir)
        env = service_env(bin_dir, unit_env, textfile_dir, {"VOLTRIM_EMIT": "probe"})
        service = subprocess.Popen(expand(argv, env), env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        procs.append(service)

        ne_port, prom_port = free_ports(2)
        config = os.path.join(work, "prometheus.yml")
        with open(config, "w", encoding="utf-8") as f:
            f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                    f"rule_files:\n  - {rules_file}\n"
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

        written = Written(os.path.join(textfile_dir, TEXTFILE))
        ok, seen = wait_for_scrape(prom_port, written, deadline)
        if not ok:
            log.flush()
            with open(log.name, encoding="utf-8") as f:
                sys.stdout.write(f.read()[-4000:])
            print(f"FAIL: within {DEADLINE_S} s Prometheus served {seen}; voltrim wrote "
                  f"{written.seen}; the service {'runs' if service.poll() is None else 'ended'}")
            return 1
        print(f"OK: Prometheus scraped the power voltrim's service wrote ({seen})")
        print(f"OK: {check_rules(prom_port, deadline)} alerting rules evaluate")
        queries = check_dashboard(prom_port, dashboard, [f"127.0.0.1:{ne_port}"], deadline)
        print(f"OK: each of the dashboard's {queries} queries returns series")

        stop(service)
        left = sorted(os.listdir(textfile_dir))
        if service.returncode == 0 or left != [TEXTFILE]:
            print(f"FAIL: stopped, the service's command gave {service.returncode} and left {left}")
            return 1
        return 0
    finally:
        for p in procs:
            stop(p)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
