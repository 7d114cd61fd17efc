#!/usr/bin/python3
"""The guide docs/json.md says what the programs do.

Usage: json_doc_check.py GUIDE RECORD_DUMP PROBE

- Its example record is what the JSON writer makes of the documented v1 example snapshot
  (emit_record_dump json example_v1), but for the sample number and time stamp.
- Its promise holds for the schema beside it: a record with members added, at any level,
  still validates; a record of another version does not.
- Each jq example prints something for the full test record (emit_record_dump json
  full_user: throttled cards, GDDR readings, processes) and runs without error on a stream of
  the simulated fleet from the probe.
Exits 77 (skipped) when jq is not installed.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys


def fail(message):
    sys.exit(f"FAIL: {message}")


def blocks(text, lang):
    return re.findall(rf"```{lang}\n(.*?)```", text, re.S)


def check_promise(schema_path, written):
    import jsonschema

    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.validators.validator_for(schema)(schema)
    record = json.loads(written)
    validator.validate(record)
    later = json.loads(written)
    later["host"] = "gpu-host-1"
    later["cards"][0]["energy_wh_today"] = 12
    later["processes"][0]["user"] = "alice"
    if not validator.is_valid(later):
        fail(f"{schema_path} refuses a record with members added, which the guide allows")
    other = dict(record, version=record["version"] + 1)
    if validator.is_valid(other):
        fail(f"{schema_path} accepts a record of version {other['version']}")


def main():
    guide, record_dump, probe = sys.argv[1:4]
    jq = shutil.which("jq")
    if not jq:
        print("SKIP: jq is not installed (scripts/install-deps installs it)")
        return 77
    with open(guide, encoding="utf-8") as f:
        text = f.read()

    documented = json.loads("".join(line.strip() for line in blocks(text, "json")[0].splitlines()))
    written = subprocess.run([record_dump, "json", "example_v1"], capture_output=True,
                             check=True).stdout
    actual = json.loads(written)
    for k in ("sample", "ts_unix_ms"):
        documented.pop(k)
        actual.pop(k)
    if documented != actual:
        fail(f"the guide's example record differs from the writer's:\n{documented}\n{actual}")
    check_promise(os.path.join(os.path.dirname(guide), "voltrim.schema.json"), written)

    env = {k: v for k, v in os.environ.items() if not k.startswith("VOLTRIM_")}
    env.update({"VOLTRIM_PROBE_SOURCE": "sim", "VOLTRIM_PROBE_SIM_CARDS": "3"})
    fleet = subprocess.run([probe, "--plain", "--format", "json", "--stream", "--count", "3",
                            "-i", "10"], env=env, capture_output=True, check=True).stdout
    filters = []
    for block in blocks(text, "sh"):
        for line in block.splitlines():
            if "| jq " in line:
                filters.append(shlex.split(line.split("| jq ", 1)[1]))
    if len(filters) < 5:
        fail(f"found only {len(filters)} jq examples in {guide}")
    full = subprocess.run([record_dump, "json", "full_user"], capture_output=True,
                          check=True).stdout
    for args in filters:
        for name, records in (("the full record", full), ("the simulated fleet", fleet)):
            r = subprocess.run([jq] + args, input=records, capture_output=True)
            if r.returncode != 0 or (records is full and not r.stdout.strip()):
                fail(f"jq {shlex.join(args)} on {name}: status {r.returncode}, "
                     f"output {r.stdout!r}, errors {r.stderr!r}")
    print(f"OK: the example record and {len(filters)} jq examples")
    return 0


if __name__ == "__main__":
    sys.exit(main())
