#!/usr/bin/python3
"""Parses one exposition from stdin with the Prometheus text parser and checks it.

Usage: check_prom.py [--names-only] COUNTS_FILE < exposition

COUNTS_FILE lists the expected families in order, one "name count" per line. The exposition
must be valid UTF-8, open with the sample marker comment, and parse into exactly those
families, each a gauge with the expected number of samples and no repeated label set. With
--names-only the sample counts are not compared (for output of a live machine).
"""
import sys

from prometheus_client.parser import text_string_to_metric_families


def main():
    args = sys.argv[1:]
    names_only = args[0] == "--names-only"
    if names_only:
        args = args[1:]
    expected = []
    with open(args[0], encoding="utf-8") as f:
        for line in f:
            if line.strip():
                name, count = line.split()
                expected.append((name, int(count)))

    text = sys.stdin.buffer.read().decode("utf-8")  # strict: invalid UTF-8 fails here
    errors = []
    controls = sorted({c for c in text if (ord(c) < 0x20 and c != "\n") or 0x7f <= ord(c) <= 0x9f})
    if controls:
        errors.append(f"control characters {controls!r}")
    if not text.startswith("# --- zentrel sample="):
        errors.append("missing sample marker comment")
    if not text.endswith("\n"):
        errors.append("last line not terminated")

    families = list(text_string_to_metric_families(text))
    got_names = [fam.name for fam in families]
    want_names = [name for name, _ in expected]
    if got_names != want_names:
        errors.append(f"families {got_names} != {want_names}")
    for fam, (name, count) in zip(families, expected):
        if fam.type != "gauge":
            errors.append(f"{name}: type {fam.type}")
        if not names_only and len(fam.samples) != count:
            errors.append(f"{name}: {len(fam.samples)} samples, want {count}")
        label_sets = [tuple(sorted(s.labels.items())) for s in fam.samples]
        if len(set(label_sets)) != len(label_sets):
            errors.append(f"{name}: repeated label set")
        for s in fam.samples:
            if s.name != name:
                errors.append(f"{name}: sample named {s.name}")

    for e in errors:
        print("check_prom:", e, file=sys.stderr)
    print(f"check_prom: {len(families)} families, "
          f"{sum(len(f.samples) for f in families)} samples, {len(errors)} problems")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
