#!/usr/bin/python3
"""Every example command of the README, the guides and the man pages runs as written.

Usage: doc_examples.py SOURCE_DIR BUILD_DIR

The examples:
- README.md and docs/*.md: every ```sh block is one example.
- The man pages (docs/*.scd): every literal block of the EXAMPLES section, and every other
  literal block whose first line starts with voltrim, voltrim-probe or an upper-case
  assignment (VAR=value).

How they run: the examples of one document run in order, in a scratch directory that looks
like a clone of the repository (its top-level entries linked in, build/ linked to the build
directory, so that README's build/voltrim works), where what one example writes (a capture)
is there for the next. The built programs come first on PATH, and VOLTRIM_EMIT=probe,
VOLTRIM_COLLECTOR=probe and VOLTRIM_PROBE_SOURCE=sim make the simulated fleet the cards of
every command that reads some (an example that names its own source keeps it). HOME and
XDG_RUNTIME_DIR are in the scratch directory. Each example runs under bash -c in a terminal of
its own (a pseudo-terminal of 100 x 30), and bash marks the start of each command on it.

A command must end by itself with status 0, unless it runs until it is stopped: a stream
(--stream) or an exporter (--listen), which is stopped with Ctrl-C a second after it has
shown something (on the terminal, or in a file it writes), and the dashboard (it takes the
alternate screen), which is quit with q once it shows a card, as a person would. Such a
command must show something within 30 seconds, then end within ten seconds of being
stopped, with status 0 or by the interrupt (a stream finishes its record, then dies by the
signal; voltrim reports a probe it passed the stop on to with 255). An
example that has not ended after two minutes fails. Whatever an example leaves running is
ended afterwards.

An example that cannot run here as written (it needs a B70, installs a package on this
machine, starts a service) is named in NOT_RUN with the reason, and never run; a name there
that matches no example fails the test, so that the list stays true. An example that needs a
tool this machine lacks (promtool when Prometheus could not be installed) is reported and the
test ends as skipped (status 77) after running all the others.
"""
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

# (document, the example's first line, why it does not run here)
NOT_RUN = [
    ("README.md", "make demo    # the dashboard on a simulated fleet of two cards; q quits",
     "builds in the tree's own build directory, which this test runs from, and runs the whole "
     "suite; CI's first step is this block"),
    ("README.md", "make package                                   # builds build/voltrim_1.1.2_amd64.deb",
     "installs a package on this machine; CI builds both packages, checks them with lintian "
     "and runs the programs unpacked"),
    ("README.md", "make install PREFIX=/usr/local                 # or: cmake --install build --prefix /usr/local --strip",
     "installs into this machine's /usr/local; CI runs both commands from the demo's build "
     "state into a scratch root, and ship_install installs this build into one"),
    ("docs/prometheus.md", "apt-get install ./voltrim_1.1.2_amd64.deb",
     "installs a package on this machine"),
    ("docs/prometheus.md", "cp /usr/share/doc/voltrim/examples/voltrim-exporter.service /etc/systemd/system/",
     "installs and starts a system service; ship_systemd_units verifies the unit"),
    ("docs/prometheus.md", "cp /usr/share/doc/voltrim/examples/voltrim-exporter.{service,socket} /etc/systemd/system/",
     "installs and starts a system service; ship_systemd_units verifies the units"),
    ("docs/prometheus.md", "curl -s http://localhost:10700/metrics | grep '^b70_gpu_power_milliwatts'",
     "asks the service the steps before it installed; e2e_prometheus_exporter runs its command"),
    ("docs/prometheus.md", "apt-get install prometheus-node-exporter",
     "installs a package on this machine"),
    ("docs/prometheus.md", "cp /usr/share/doc/voltrim/examples/voltrim-textfile.service /etc/systemd/system/",
     "installs and starts a system service; e2e_prometheus_textfile runs its command"),
    ("docs/prometheus.md", "curl -s http://localhost:9100/metrics | grep '^b70_gpu_power_milliwatts'",
     "asks this machine's node_exporter, which the steps before it set up"),
    ("docs/voltrim.1.scd", "voltrim --listen :10700",
     "listens on every address of this machine (the tests listen on the loopback only); the "
     "loopback examples run the exporter"),
    ("docs/voltrim.1.scd", "voltrim --listen 192.0.2.10:10700 --web-config /etc/voltrim/web.yml",
     "needs that address on this machine and its web config; e2e_exporter runs TLS and basic auth"),
    ("docs/voltrim.1.scd", "voltrim --plain --format prom --stream -i 15000 \\",
     "writes into this machine's node_exporter directory, which its node_exporter serves"),
    ("README.md", "voltrim --prometheus http://prometheus:9090 --match '{job=\"gpu\",rack=\"r12\"}'",
     "needs a Prometheus server that scrapes B70 hosts; e2e_remote_prometheus runs the dashboard "
     "on one that scrapes simulated hosts"),
    ("docs/voltrim.1.scd", "voltrim --prometheus http://prometheus:9090 --match '{job=\"gpu\"}'",
     "needs a Prometheus server that scrapes B70 hosts; e2e_remote_prometheus runs the dashboard "
     "on one that scrapes simulated hosts"),
]

# Tools an example may need that this machine may lack: such an example is skipped, loudly.
OPTIONAL_TOOLS = ["promtool"]

FIRST_OUTPUT_S = 30  # a command that runs until stopped shows something within this
SETTLE_S = 1.0  # and is stopped this long after
STOP_S = 10  # then ends within this
RUNS_UNTIL_STOPPED = re.compile(r"--stream\b|--listen\b")
PIPELINE_S = 0.1  # bash marks the commands of a pipeline this close together
EXAMPLE_S = 120  # and a whole example within this, whatever it does
MARK = re.compile(rb"\x1b\]1337;voltrim-example;(.*?)\x07", re.S)
ANSI = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b\][^\x07]*\x07|\x1b[@-_]")

HOW_TO_FIX = (
    "Every example command in README.md, docs/*.md and the man pages runs in CI as written: "
    "here with the programs of this build first on PATH and the simulated fleet as the "
    "probe's source. Make the example run (and end, or show something and stop on q or "
    "Ctrl-C), or, if it cannot run in CI as written (it needs a B70, installs a package, "
    "starts a service), add it to NOT_RUN in tests/e2e/doc_examples.py with the reason.")


class Example:
    def __init__(self, doc, text):
        self.doc = doc
        self.text = text
        self.first = text.splitlines()[0]

    def __str__(self):
        return f"{self.doc}: {self.first}"


def markdown_examples(doc, text):
    out = []
    for m in re.finditer(r"^( *)```sh\n(.*?)^\1```", text, re.S | re.M):
        indent = len(m.group(1))
        lines = [line[indent:] for line in m.group(2).splitlines()]
        out.append(Example(doc, "\n".join(lines) + "\n"))
    return out


def man_examples(doc, text):
    out = []
    section = ""
    for m in re.finditer(r"^# ([^\n]+)$|^```\n(.*?)^```", text, re.S | re.M):
        if m.group(1):
            section = m.group(1).strip()
            continue
        block = m.group(2).replace("\\\\", "\\")
        first = block.splitlines()[0] if block.strip() else ""
        if section == "EXAMPLES" or re.match(r"(voltrim|voltrim-probe)( |$)|[A-Z_]+=", first):
            out.append(Example(doc, block))
    return out


def find_examples(src):
    docs = ["README.md"] + sorted(
        os.path.join("docs", f) for f in os.listdir(os.path.join(src, "docs"))
        if f.endswith((".md", ".scd")))
    examples = []
    for doc in docs:
        with open(os.path.join(src, doc), encoding="utf-8") as f:
            text = f.read()
        find = man_examples if doc.endswith(".scd") else markdown_examples
        examples.extend(find(doc, text))
    return examples


def scratch_clone(src, build):
    """A directory that looks like the clone: its entries linked, build/ the build tree."""
    root = tempfile.mkdtemp(prefix="voltrim-doc-examples-")
    for entry in os.listdir(src):
        if entry not in ("build", ".git"):
            os.symlink(os.path.join(src, entry), os.path.join(root, entry))
    os.symlink(build, os.path.join(root, "build"))
    for d in ("home", "run"):
        os.mkdir(os.path.join(root, d), 0o700)
    return root


def environment(root, build):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("VOLTRIM_") and k not in ("NO_COLOR", "TMUX")}
    env.update({
        "PATH": build + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
        "HOME": os.path.join(root, "home"),
        "XDG_RUNTIME_DIR": os.path.join(root, "run"),
        "TERM": "xterm-256color",
        "LANG": "C.UTF-8",
        "VOLTRIM_EMIT": "probe",
        "VOLTRIM_COLLECTOR": "probe",
        "VOLTRIM_PROBE_SOURCE": "sim",
    })
    return env


def files_of(root):
    """Size and time of every file the examples wrote (the linked entries are not walked)."""
    seen = {}
    for d, dirs, files in os.walk(root):
        for f in files:
            p = os.path.join(d, f)
            try:
                st = os.lstat(p)
            except FileNotFoundError:
                continue
            if not os.path.islink(p):
                seen[p] = (st.st_size, st.st_mtime_ns)
    return seen


def session_processes(sid):
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == sid and fields[0] != b"Z":
            pids.append(int(entry))
    return pids


def end_session(sid):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in session_processes(sid):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 2
        while session_processes(sid) and time.monotonic() < deadline:
            time.sleep(0.05)


class Run:
    """One example in its terminal: the commands bash marks, what each shows, what we send."""

    def __init__(self, example, root, env):
        self.example = example
        self.root = root
        self.transcript = b""
        self.status = None
        self.problem = None
        # The trap marks each command on the terminal before it starts, so that what a command
        # shows is told apart from what the one before it showed.
        script = ("trap 'printf \"\\033]1337;voltrim-example;%s\\007\" \"$BASH_COMMAND\" "
                  ">/dev/tty' DEBUG\n" + example.text)
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
                os.chdir(root)
                os.execve("/bin/bash", ["bash", "-c", script], env)
            finally:
                os._exit(127)

    def read(self, timeout):
        """What the terminal shows within timeout seconds; None once it is closed."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return b""
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            return None
        return data if data else None

    def ended(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = os.waitstatus_to_exitcode(status)
        return self.status is not None

    def run(self):
        files = files_of(self.root)
        self.began = time.monotonic()
        command, started, marked, shown_at, stopped_at = "", self.began, 0.0, None, None
        dashboard, pending = False, b""
        while not self.ended():
            data = self.read(0.05)
            if data is None:
                data = b""
                time.sleep(0.05)
            self.transcript += data
            pending += data
            # A new command: what is shown from here on is its own. The commands of a pipeline
            # are marked together, before any shows something, and make one.
            for m in MARK.finditer(pending):
                text = m.group(1).decode(errors="replace")
                now = time.monotonic()
                if shown_at is None and stopped_at is None and now - marked < PIPELINE_S:
                    command += " | " + text
                else:
                    command, started, shown_at, stopped_at, dashboard = text, now, None, None, False
                marked = now
                pending = pending[m.end():]
            now = time.monotonic()
            if now - self.began > EXAMPLE_S:
                self.problem = f"did not end within {EXAMPLE_S} s, in `{command}`"
                break
            if b"\x1b[?1049h" in pending:
                dashboard = True
            changed = files_of(self.root)
            wrote = any(v != files.get(p) and v[0] > 0 for p, v in changed.items())
            files = changed
            if shown_at is None and (ANSI.sub(b"", pending).strip() or wrote):
                shown_at = now
            if stopped_at is not None:
                if now - stopped_at > STOP_S:
                    self.problem = f"`{command}` did not end within {STOP_S} s of being stopped"
                    break
            elif dashboard and b"GPU0" in pending:
                os.write(self.fd, b"q")
                stopped_at = now
            elif not (dashboard or RUNS_UNTIL_STOPPED.search(command)):
                continue  # it ends by itself
            elif shown_at is not None and now - shown_at > SETTLE_S:
                os.write(self.fd, b"\x03")
                stopped_at = now
            elif shown_at is None and now - started > FIRST_OUTPUT_S:
                what = "the dashboard showed no card" if dashboard else "it showed nothing"
                self.problem = f"`{command}`: {what} within {FIRST_OUTPUT_S} s"
                break
        self.stopped = stopped_at is not None
        while True:  # what is left on the terminal, for the report
            data = self.read(0)
            if not data:
                break
            self.transcript += data
        end_session(self.pid)
        self.ended()
        try:
            os.waitpid(self.pid, 0)
        except ChildProcessError:
            pass
        os.close(self.fd)
        # A stream stopped by Ctrl-C finishes its record and dies by the signal, which the
        # shell reports; voltrim reports a probe it passed the stop on to as 255.
        interrupted = self.status in (130, -signal.SIGINT, 255) and self.stopped
        if self.problem is None and self.status != 0 and not interrupted:
            self.problem = f"status {self.status} after `{command}`"
        return self.problem


def tail_of(transcript):
    text = ANSI.sub(b"", MARK.sub(b"", transcript)).decode(errors="replace")
    lines = [line.rstrip() for line in text.replace("\r", "\n").splitlines() if line.strip()]
    return "\n".join("    " + line for line in lines[-15:])


def main():
    src, build = (os.path.realpath(p) for p in sys.argv[1:3])
    examples = find_examples(src)
    listed = {(doc, first): reason for doc, first, reason in NOT_RUN}
    failures, skipped = [], []
    stale = [f"{doc}: {first}" for (doc, first) in listed
             if not any(e.doc == doc and e.first == first for e in examples)]
    if stale:
        failures.append("NOT_RUN names examples that are no longer in the documents:\n  " +
                        "\n  ".join(stale))
    began = time.monotonic()
    by_doc = {}
    for e in examples:
        by_doc.setdefault(e.doc, []).append(e)
    ran = 0
    for doc, doc_examples in by_doc.items():
        root = scratch_clone(src, build)
        env = environment(root, build)
        try:
            for e in doc_examples:
                reason = listed.get((e.doc, e.first))
                if reason:
                    print(f"not run  {e}\n         ({reason})")
                    continue
                missing = [t for t in OPTIONAL_TOOLS
                           if re.search(rf"\b{t}\b", e.text) and not shutil.which(t)]
                if missing:
                    skipped.append(f"{e}: {', '.join(missing)} is not installed "
                                   "(scripts/install-deps installs it)")
                    print(f"SKIPPED  {e}: {', '.join(missing)} is not installed")
                    continue
                t0 = time.monotonic()
                run = Run(e, root, env)
                problem = run.run()
                ran += 1
                if problem:
                    print(f"FAIL     {e}: {problem}")
                    failures.append(f"{e}\n  {problem}\n  the terminal's last lines:\n"
                                    f"{tail_of(run.transcript)}")
                else:
                    print(f"ok       {e} ({time.monotonic() - t0:.1f} s)")
        finally:
            shutil.rmtree(root, ignore_errors=True)
    print(f"{ran} examples run, {len(listed)} not run, in {time.monotonic() - began:.0f} s")
    if failures:
        print("\nFAIL:\n" + "\n\n".join(failures) + "\n\n" + HOW_TO_FIX)
        return 1
    if skipped:
        print("\nSKIPPED (every other example ran):\n  " + "\n  ".join(skipped))
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
