#!/usr/bin/python3
"""--output of both programs, as a reader of the file meets it.

Usage: output_file_e2e.py BIN_DIR

1. voltrim-probe streams the largest simulated fleet every 200 ms into a file, as an exposition
   and as JSON, while this script reads the file as fast as it can for a few seconds: every
   read is one whole record, never an empty or partial one, and the records move on. A SIGTERM
   then ends the program by that signal, leaving the file (mode 0644) and nothing else.
2. voltrim with a file-size limit too small for a record (and SIGXFSZ left at its default):
   "voltrim: writing output: ...", status 1, the previous file as it was and no temporary
   file.
"""
import json
import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time

POLL_S = 3.0
SIM_ENV = {"VOLTRIM_PROBE_SOURCE": "sim", "VOLTRIM_PROBE_SIM_CARDS": "16"}


def fail(message):
    sys.exit(f"FAIL: {message}")


def clean_env(extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VOLTRIM_")}
    env.update(extra)
    return env


def whole_prom(data):
    text = data.decode("utf-8")
    return (text.startswith("# --- zentrel sample=") and text.count("# --- zentrel") == 1
            and text.splitlines()[-1].startswith("b70_processes_denied ") and text.endswith("\n"))


def whole_json(data):
    if not data.endswith(b"\n") or data.count(b"\n") != 1:
        return False
    try:
        return isinstance(json.loads(data), dict)
    except ValueError:
        return False


def sample_of(fmt, data):
    if fmt == "json":
        return json.loads(data)["sample"]
    return int(data.split(b"sample=", 1)[1].split(b" ", 1)[0])


def poll_stream(bin_dir, work, fmt, check):
    path = os.path.join(work, f"fleet.{fmt}")
    argv = [os.path.join(bin_dir, "voltrim-probe"), "--plain", "--format", fmt, "--stream",
            "-i", "200", "--output", path]
    proc = subprocess.Popen(argv, env=clean_env(SIM_ENV), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    reads, samples = 0, set()
    try:
        end = time.monotonic() + POLL_S
        while time.monotonic() < end:
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except FileNotFoundError:
                if samples:
                    fail(f"{path} vanished between records")
                continue  # before the first record
            reads += 1
            if not check(data):
                fail(f"read {reads} of {path} is not one whole record: {data[:80]!r}...{data[-80:]!r}")
            samples.add(sample_of(fmt, data))
        if proc.poll() is not None:
            fail(f"voltrim-probe ended early with {proc.returncode}: {proc.stderr.read()!r}")
    finally:
        if proc.poll() is None:
            os.kill(proc.pid, signal.SIGTERM)
        _, err = proc.communicate(timeout=10)
    if proc.returncode != -signal.SIGTERM or err:
        fail(f"after SIGTERM: status {proc.returncode}, stderr {err!r}")
    if len(samples) < 5:
        fail(f"{reads} reads saw only the samples {sorted(samples)}")
    mode = stat.S_IMODE(os.stat(path).st_mode)
    if mode != 0o644:
        fail(f"{path} has mode {mode:o}, not 644")
    left = sorted(n for n in os.listdir(work) if fmt in n)
    if left != [os.path.basename(path)]:
        fail(f"left behind: {left}")
    print(f"OK: {fmt}: {reads} reads of {len(samples)} records, every one whole")


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))


def failed_write_keeps_previous(bin_dir, work):
    fail_dir = os.path.join(work, "limited")
    os.mkdir(fail_dir)
    path = os.path.join(fail_dir, "voltrim.prom")
    with open(path, "w", encoding="utf-8") as f:
        f.write("previous\n")
    r = subprocess.run([os.path.join(bin_dir, "voltrim"), "--plain", "--format", "prom",
                        "-i", "10", "--output", path],
                       env=clean_env({}), stdin=subprocess.DEVNULL, capture_output=True,
                       preexec_fn=limit_file_size, timeout=20)
    want = f"voltrim: writing output: \"{path}\": File too large\n".encode()
    if r.returncode != 1 or r.stderr != want or r.stdout:
        fail(f"a failed write gave status {r.returncode}, stderr {r.stderr!r}, stdout {r.stdout!r}")
    with open(path, encoding="utf-8") as f:
        kept = f.read()
    if kept != "previous\n" or os.listdir(fail_dir) != ["voltrim.prom"]:
        fail(f"after a failed write: {kept!r}, {os.listdir(fail_dir)}")
    print("OK: a failed write keeps the previous file and leaves no temporary file")


def main():
    bin_dir = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="voltrim-output-e2e-") as work:
        poll_stream(bin_dir, work, "prom", whole_prom)
        poll_stream(bin_dir, work, "json", whole_json)
        failed_write_keeps_previous(bin_dir, work)


if __name__ == "__main__":
    main()
