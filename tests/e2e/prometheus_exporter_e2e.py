#!/usr/bin/python3
"""Prometheus scraping voltrim's own exporter, end to end, on the loopback interface.

Usage: prometheus_exporter_e2e.py BIN_DIR UNIT_FILE RULES_FILE DASHBOARD

Two exporters of the simulated fleet of two cards: the exporter unit's own command (its
Environment= settings with LISTEN on a loopback port, voltrim from BIN_DIR on PATH handing the
command line to voltrim-probe) over plain HTTP, and voltrim-probe --listen over TLS with basic
auth (certificates made here with openssl, the password's bcrypt hash in its web config). Debian's prometheus scrapes both every second, the second through tls_config and
basic_auth, with the alerting rules loaded. The test waits until up is 1 for both targets and
b70_gpu_power_milliwatts has a series per card from each, checks that every alerting rule
evaluates, and that every query of the Grafana dashboard returns data with its variables at the
values their own queries find (both exporters). Every process is stopped by its id whatever
happens. Bounded by DEADLINE_S; exits 77 (skipped) when prometheus or openssl is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import prometheus_e2e as prom  # noqa: E402
from exporter_support import Exporter, make_certificates, write_web_config  # noqa: E402

DEADLINE_S = 45


def scrape_config(plain_port, tls_port, work):
    return f"""global:
  scrape_interval: 1s
  evaluation_interval: 1s
rule_files:
  - {{rules}}
scrape_configs:
  - job_name: voltrim
    static_configs:
      - targets: ['127.0.0.1:{plain_port}']
  - job_name: voltrim-tls
    scheme: https
    tls_config:
      ca_file: {work}/ca.pem
    basic_auth:
      username: prometheus
      password_file: {work}/password
    static_configs:
      - targets: ['127.0.0.1:{tls_port}']
"""


def wait_for_targets(prom_port, instances, deadline):
    """Polls the HTTP API until both targets are up with a power series per card."""
    seen = "nothing yet"
    while time.monotonic() < deadline:
        try:
            up = {r["metric"]["instance"]: r["value"][1] for r in prom.query(prom_port, "up")}
            power = sorted((r["metric"]["instance"], r["metric"]["gpu"])
                           for r in prom.query(prom_port, "b70_gpu_power_milliwatts"))
            seen = f"up {up}, power series {power}"
            if (up == {i: "1" for i in instances}
                    and power == sorted((i, g) for i in instances for g in ("0", "1"))):
                return True, seen
        except OSError as e:  # not listening yet
            seen = f"no answer ({e})"
        time.sleep(0.5)
    return False, seen


def main():
    bin_dir, unit_file, rules_file, dashboard = map(os.path.abspath, sys.argv[1:5])
    prometheus = prom.find_tool("prometheus")
    if not prometheus or not shutil.which("openssl"):
        print("SKIP: prometheus and openssl are not installed (scripts/install-deps installs them)")
        return 77
    deadline = time.monotonic() + DEADLINE_S
    work = tempfile.mkdtemp(prefix="voltrim-prom-exporter-e2e-")
    procs = []
    try:
        make_certificates(work)
        with open(os.path.join(work, "password"), "w", encoding="utf-8") as f:
            f.write("correct horse\n")
        config = os.path.join(work, "web.yml")
        write_web_config(config, {"prometheus": "correct horse"})

        plain_port, tls_port, prom_port = prom.free_ports(3)
        argv, unit_env = prom.unit_command(unit_file)
        unit_env.update({"LISTEN": f"127.0.0.1:{plain_port}", "VOLTRIM_EMIT": "probe"})
        procs.append(Exporter(bin_dir, None, env=unit_env, argv=prom.expand(argv, unit_env)))
        procs.append(Exporter(bin_dir, f"127.0.0.1:{tls_port}", ["--web-config", config]))
        for p in procs:
            p.wait_serving()

        prom_config = os.path.join(work, "prometheus.yml")
        with open(prom_config, "w", encoding="utf-8") as f:
            f.write(scrape_config(plain_port, tls_port, work).replace("{rules}", rules_file))
        log = open(os.path.join(work, "prometheus.log"), "w", encoding="utf-8")
        server = subprocess.Popen(
            [prometheus, f"--config.file={prom_config}", f"--storage.tsdb.path={work}/data",
             f"--web.listen-address=127.0.0.1:{prom_port}"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        instances = sorted([f"127.0.0.1:{plain_port}", f"127.0.0.1:{tls_port}"])
        try:
            ok, seen = wait_for_targets(prom_port, instances, deadline)
            if not ok:
                log.flush()
                with open(log.name, encoding="utf-8") as f:
                    sys.stdout.write(f.read()[-4000:])
                print(f"FAIL: within {DEADLINE_S} s Prometheus served {seen}")
                return 1
            print(f"OK: Prometheus scrapes the exporter over HTTP and over TLS with basic auth ({seen})")
            print(f"OK: {prom.check_rules(prom_port, deadline)} alerting rules evaluate")
            queries = prom.check_dashboard(prom_port, dashboard, instances, deadline)
            print(f"OK: each of the dashboard's {queries} queries returns series")
        finally:
            prom.stop(server)
        return 0
    finally:
        for p in procs:
            p.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
