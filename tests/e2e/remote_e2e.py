#!/usr/bin/python3
"""Three simulated hosts on a real Prometheus, read by voltrim's client over TLS with basic
auth, on the loopback interface, and shown by `voltrim --prometheus` in tmux.

Usage: remote_e2e.py PROBE DUMP VOLTRIM

Each host is a voltrim-probe writing its simulated cards (1, 2 and 3 of them) into a textfile
every second, served by a node_exporter of its own, so that Prometheus, scraping every second,
gives each host its own instance label; a fourth target of another job scrapes the first host
again under another instance. Prometheus serves its API over TLS (a certificate made for the
test) to one user with a password. DUMP (the client, with --match {job="gpu"}, the test's
authority and the user's password file) must find the three hosts with their cards, and not
the fourth; with a wrong password or without the authority it must say so. Then the second host's writer stops: node_exporter
keeps serving its last file, and the client must mark that host stale, and only that host.
Then the third host's node_exporter stops, and the client must list that host as missing. Last,
one range query gives every card of the hosts still there its recent past. All along, VOLTRIM
(the dashboard, with the same flags) runs in a tmux server of the test's own: its screen must
show the three hosts with their cards, then the stopped writer's host marked stale, then the
stopped exporter's host marked missing; tab focuses a host and q gives the terminal back with
status 0. Every process is stopped by its id whatever happens. Bounded by DEADLINE_S; exits 77 (skipped) when the servers
are not installed.
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from prometheus_e2e import find_tool, free_ports, stop

DEADLINE_S = 60
CARDS = [1, 2, 3]
MATCH = '{job="gpu"}'
USER = "ops"
PASSWORD = "s3cret"
# bcrypt of PASSWORD at the lowest cost, as Prometheus's web config wants it.
PASSWORD_HASH = "$2b$04$8EPBK6rovDl50RAiysa6l.vnBqusBEhvDkE7AYJBHVa/sXrbExz0a"


def dump(dump_bin, flags, *extra):
    """The client's view: hosts and cards by instance, the history lines, or its error."""
    out = subprocess.run([dump_bin, *extra, *flags], capture_output=True, text=True,
                         timeout=20).stdout
    hosts, cards, history = {}, {}, {}
    for line in out.splitlines():
        kind, _, rest = line.partition(" ")
        name, *fields = rest.split(" ")
        values = dict(f.split("=", 1) for f in fields if "=" in f)
        if kind == "host":
            hosts[name] = values
        elif kind == "card":
            cards.setdefault(name, []).append(values)
        elif kind == "history":
            history.setdefault(name, []).append(values)
        elif kind == "error":
            return {"error": rest}
    return {"hosts": hosts, "cards": cards, "history": history}


def wait_for(what, check, deadline):
    """Polls check() (a (done, state) pair) until done; fails with the last state seen."""
    state = "nothing yet"
    while time.monotonic() < deadline:
        done, state = check()
        if done:
            print(f"OK: {what} ({state})")
            return
        time.sleep(0.3)
    sys.exit(f"FAIL: within {DEADLINE_S} s, not {what}: last seen {state}")


def summary(view):
    if "error" in view:
        return False, view["error"]
    return True, {h: (v["cards"], v["stale"], v["missing"]) for h, v in view["hosts"].items()}


class Dashboard:
    """voltrim's dashboard in a tmux server of its own, at a fixed size, refreshed every
    second; the shell around it writes its exit status once it ends."""

    def __init__(self, voltrim, flags, work):
        self.sock = os.path.join(work, "tmux.sock")
        command = " ".join(shlex.quote(a) for a in [voltrim, *flags])
        self.tmux("new-session", "-d", "-s", "dash", "-x", "160", "-y", "50",
                  f"env TERM=xterm-256color VOLTRIM_REFRESH_INTERVAL=1s {command}; "
                  "echo \"exit=$?\"; sleep 600")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.sock, "-f", "/dev/null", *args],
                              capture_output=True, text=True, timeout=10).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "dash")

    def hosts(self):
        """The fleet panel's hosts: each host's line and how many card lines follow it."""
        out, host = {}, None
        for line in self.screen().splitlines():
            text = line.strip("│ ")
            if host and re.match(r"GPU\d+ ", text):
                out[host][1] += len(re.findall(r"GPU\d+ ●", text))
                continue
            host = None
            name = text.split(" ", 1)[0]
            if name.startswith("127.0.0.1:"):
                host = name
                out[host] = [text, 0]
        return out

    def wait_hosts(self, what, want, deadline):
        """Waits until each host's line holds its words (and not the marks it must not), with
        as many cards under it as it says."""
        def check():
            shown = self.hosts()
            for h, (words, unwanted) in want.items():
                line, cards = shown.get(h, ["", -1])
                if not all(w in line for w in words) or any(u in line for u in unwanted) or \
                        not line.startswith(f"{h}  {cards} card"):
                    return False, shown
            return True, shown
        wait_for(f"the dashboard shows {what}", check, deadline)

    def close(self):
        self.tmux("kill-server")


def start_host(probe, n, work, port, procs, log):
    textfile = os.path.join(work, f"host{n}")
    os.mkdir(textfile)
    env = dict(os.environ, VOLTRIM_PROBE_SOURCE="sim", VOLTRIM_PROBE_SIM_CARDS=str(n))
    writer = subprocess.Popen([probe, "--plain", "--format", "prom", "--stream", "-i", "1000",
                               "--output", os.path.join(textfile, "voltrim.prom")],
                              env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    procs.append(writer)
    exporter = subprocess.Popen(
        [find_tool("prometheus-node-exporter", "node_exporter"),
         f"--web.listen-address=127.0.0.1:{port}", "--collector.disable-defaults",
         "--collector.textfile", f"--collector.textfile.directory={textfile}"],
        stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    procs.append(exporter)
    return writer, exporter


def tls_web_config(work):
    """A certificate for 127.0.0.1, Prometheus's web config with it and the one user, and the
    user's password file."""
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "1", "-subj", "/CN=voltrim-test", "-addext",
                    "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    web = os.path.join(work, "web.yml")
    with open(web, "w", encoding="utf-8") as f:
        f.write(f"tls_server_config:\n  cert_file: {cert}\n  key_file: {key}\n"
                f"basic_auth_users:\n  {USER}: {PASSWORD_HASH}\n")
    password, wrong = os.path.join(work, "password"), os.path.join(work, "wrong")
    for path, text in ((password, PASSWORD + "\n"), (wrong, "guess\n")):
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return cert, web, password, wrong


def check_refusals(dump_bin, url, cert, wrong):
    """A wrong password and an unknown authority are errors that say which."""
    cases = [
        (["--prometheus-ca", cert, "--prometheus-user", USER, "--prometheus-password-file", wrong],
         "answered 401: Unauthorized (check the credentials)"),
        (["--prometheus-user", USER, "--prometheus-password-file", wrong], "certificate"),
    ]
    for flags, want in cases:
        got = dump(dump_bin, ["--prometheus", url, *flags]).get("error", "")
        if want not in got or PASSWORD in got:
            sys.exit(f"FAIL: with {flags}, the client said {got!r}, not {want!r}")
    print("OK: a wrong password and an unknown authority are refused with their reasons")


def check_keys(dashboard, deadline):
    """Tab focuses the first host, whose cards then show as panels; q quits with status 0."""
    dashboard.tmux("send-keys", "-t", "dash", "Tab")
    wait_for("a host focused by tab", lambda: ("focused 1 of 3" in dashboard.screen(), ""),
             deadline)
    dashboard.tmux("send-keys", "-t", "dash", "q")
    wait_for("q ending the dashboard with status 0",
             lambda: ("exit=0" in dashboard.screen(), dashboard.screen().strip()[-200:]),
             deadline)


def prometheus_config(work, ports):
    gpu = ", ".join(f"'127.0.0.1:{p}'" for p in ports)
    path = os.path.join(work, "prometheus.yml")
    with open(path, "w", encoding="utf-8") as f:
        f.write("global:\n  scrape_interval: 1s\n"
                "scrape_configs:\n"
                f"  - job_name: gpu\n    static_configs:\n      - targets: [{gpu}]\n"
                "  - job_name: other\n    static_configs:\n"
                f"      - targets: ['127.0.0.1:{ports[0]}']\n        labels: {{instance: decoy}}\n")
    return path


def main():
    probe, dump_bin, voltrim = sys.argv[1:4]
    prometheus = find_tool("prometheus")
    if not prometheus or not find_tool("prometheus-node-exporter", "node_exporter") or \
            not find_tool("openssl") or not find_tool("tmux"):
        print("SKIP: prometheus, prometheus-node-exporter, openssl and tmux are not installed "
              "(scripts/install-deps installs them)")
        return 77
    deadline = time.monotonic() + DEADLINE_S
    work = tempfile.mkdtemp(prefix="voltrim-remote-e2e-")
    procs = []
    dashboard = None
    try:
        log = open(os.path.join(work, "servers.log"), "w", encoding="utf-8")
        *ports, prom_port = free_ports(len(CARDS) + 1)
        hosts = [start_host(probe, n, work, port, procs, log) for n, port in zip(CARDS, ports)]
        instances = [f"127.0.0.1:{p}" for p in ports]
        cert, web, password, wrong = tls_web_config(work)
        procs.append(subprocess.Popen(
            [prometheus, f"--config.file={prometheus_config(work, ports)}",
             f"--web.config.file={web}", f"--storage.tsdb.path={work}/data",
             f"--web.listen-address=127.0.0.1:{prom_port}"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log))
        url = f"https://127.0.0.1:{prom_port}"
        flags = ["--prometheus", url, "--match", MATCH, "--prometheus-ca", cert,
                 "--prometheus-user", USER, "--prometheus-password-file", password]
        a, b, c = instances

        def fleet(want):
            view = dump(dump_bin, flags)
            ok, state = summary(view)
            return ok and state == want, state

        fresh = {h: (str(n), "0", "0") for h, n in zip(instances, CARDS)}
        wait_for("three fresh hosts with 1, 2 and 3 cards", lambda: fleet(fresh), deadline)
        check_refusals(dump_bin, url, cert, wrong)
        dashboard = Dashboard(voltrim, flags, work)
        dashboard.wait_hosts("the three hosts with their cards",
                             {a: (["1 card ", "age "], ["stale", "missing"]),
                              b: (["2 cards", "age "], ["stale", "missing"]),
                              c: (["3 cards", "age "], ["stale", "missing"])}, deadline)
        view = dump(dump_bin, flags)
        for h, n in zip(instances, CARDS):
            pcis = sorted(card["pci"] for card in view["cards"][h])
            if len(set(pcis)) != n or any(card["vram_total"] == "0" for card in view["cards"][h]):
                sys.exit(f"FAIL: the cards of {h}: {view['cards'][h]}")

        os.kill(hosts[1][0].pid, signal.SIGTERM)  # the second host's writer
        hosts[1][0].wait(timeout=10)
        wait_for("the host whose writer stopped marked stale, the others fresh",
                 lambda: fleet({a: ("1", "0", "0"), b: ("2", "1", "0"), c: ("3", "0", "0")}),
                 deadline)
        dashboard.wait_hosts("the stopped writer's host marked stale",
                             {a: (["age "], ["stale"]), b: (["2 cards", "stale "], []),
                              c: (["age "], ["stale"])}, deadline)

        stop(hosts[2][1])  # the third host's node_exporter
        wait_for("the host that stopped answering listed as missing",
                 lambda: fleet({a: ("1", "0", "0"), b: ("2", "1", "0"), c: ("0", "0", "1")}),
                 deadline)
        dashboard.wait_hosts("the stopped exporter's host marked missing",
                             {b: (["stale "], []), c: (["missing "], [])}, deadline)
        check_keys(dashboard, deadline)

        history = dump(dump_bin, flags, "--history", "30")
        counts = {h: sorted(int(x["points"]) for x in cards)
                  for h, cards in history.get("history", {}).items()}
        if len(counts.get(a, [])) != 1 or len(counts.get(b, [])) != 2 or \
                min(counts[a] + counts[b]) < 3:
            sys.exit(f"FAIL: the history's points per card: {history}")
        print(f"OK: each card's recent past from one range query ({counts})")
        return 0
    finally:
        if dashboard:
            dashboard.close()
        for p in procs:
            stop(p)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
