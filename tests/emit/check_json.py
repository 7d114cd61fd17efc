#!/usr/bin/python3
"""Checks JSON Lines records with Python's own parser and the published JSON Schema.

Usage: check_json.py SCHEMA [MIN_RECORDS] < records

Every line of standard input must be one JSON object (strict UTF-8, no NaN or Infinity) that
validates against SCHEMA; at least MIN_RECORDS lines (default 1) must be there, and the sample
numbers must count up from the first. The schema lets consumers meet members added later; the
records checked here must hold only the members it names, so that none is added without it.
"""
import copy
import json
import sys

import jsonschema


def refuse_constant(name):
    raise ValueError(f"{name} is not JSON")


def closed(schema):
    """The schema with every object that names its properties closed to others."""
    schema = copy.deepcopy(schema)

    def close(node):
        if isinstance(node, dict):
            if "properties" in node:
                node["additionalProperties"] = False
            for value in node.values():
                close(value)
        elif isinstance(node, list):
            for value in node:
                close(value)

    close(schema)
    return schema


def main():
    schema_path = sys.argv[1]
    min_records = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    published = validator_class(schema)
    validator = validator_class(closed(schema))

    data = sys.stdin.buffer.read()
    if not data.endswith(b"\n"):
        sys.exit("FAIL: the output does not end with a line feed")
    lines = data[:-1].split(b"\n")
    samples = []
    for n, line in enumerate(lines, 1):
        try:
            record = json.loads(line.decode("utf-8"), parse_constant=refuse_constant)
        except (UnicodeDecodeError, ValueError) as e:
            sys.exit(f"FAIL: line {n} is not JSON: {e}\n{line[:300]!r}")
        for check, what in ((published, schema_path), (validator, f"{schema_path}, closed")):
            errors = sorted(check.iter_errors(record), key=lambda e: list(e.absolute_path))
            if errors:
                for e in errors[:5]:
                    print(f"line {n}: {'/'.join(map(str, e.absolute_path))}: {e.message}")
                sys.exit(f"FAIL: line {n} does not validate against {what}")
        samples.append(record["sample"])
    if len(lines) < min_records:
        sys.exit(f"FAIL: {len(lines)} records, expected at least {min_records}")
    if samples != list(range(samples[0], samples[0] + len(samples))):
        sys.exit(f"FAIL: sample numbers {samples} do not count up")
    print(f"OK: {len(lines)} records validate")


if __name__ == "__main__":
    main()
