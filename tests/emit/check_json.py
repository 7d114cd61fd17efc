#!/usr/bin/python3
"""Checks JSON Lines records with Python's own parser and the published JSON Schema.

Usage: check_json.py SCHEMA [MIN_RECORDS] < records

Every line of standard input must be one JSON object (strict UTF-8, no NaN or Infinity) that
validates against SCHEMA; at least MIN_RECORDS lines (default 1) must be there, and the sample
numbers must count up from the first. Each record must still validate with an unknown member
added to it, its cards and its processes, as records of later versions may have.
"""
import json
import sys

import jsonschema


def refuse_constant(name):
    raise ValueError(f"{name} is not JSON")


def main():
    schema_path = sys.argv[1]
    min_records = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    validator_class.check_schema(schema)
    validator = validator_class(schema)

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
        errors = sorted(validator.iter_errors(record), key=lambda e: list(e.absolute_path))
        if errors:
            for e in errors[:5]:
                print(f"line {n}: {'/'.join(map(str, e.absolute_path))}: {e.message}")
            sys.exit(f"FAIL: line {n} does not validate against {schema_path}")
        samples.append(record["sample"])
        # A later version's members, at every level: the schema lets them through.
        later = json.loads(json.dumps(record))
        for obj in [later] + later["cards"] + later["processes"]:
            obj["added_later"] = {"any": ["value"]}
        if not validator.is_valid(later):
            sys.exit(f"FAIL: line {n} with a member added no longer validates: the schema "
                     "must accept members later versions add")
    if len(lines) < min_records:
        sys.exit(f"FAIL: {len(lines)} records, expected at least {min_records}")
    if samples != list(range(samples[0], samples[0] + len(samples))):
        sys.exit(f"FAIL: sample numbers {samples} do not count up")
    print(f"OK: {len(lines)} records validate")


if __name__ == "__main__":
    main()
