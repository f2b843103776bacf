#!/usr/bin/env python3
"""Checks a run record: valid against the schema, and every file's size and SHA-256
as hashlib finds them. Usage: check_record.py SCHEMA RECORD"""
import hashlib
import json
import os
import sys

import jsonschema


def main():
    schema_path, record_path = sys.argv[1:3]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    with open(record_path, encoding="utf-8") as f:
        record = json.load(f)
    jsonschema.validate(record, schema, format_checker=jsonschema.FormatChecker())
    ini = os.path.join(record["workingDirectory"], "Updater.ini")
    digest = record["package"]["updaterIni"]
    if os.path.exists(ini):
        with open(ini, "rb") as f:
            data = f.read()
        assert digest == {"size": len(data), "sha256": hashlib.sha256(data).hexdigest()}, digest
    else:
        assert digest == {"size": None, "sha256": None}, digest
    if record["outcome"] == "success":
        assert record["failedStep"] is None and record["lastFailureMessage"] is None, record
    for entry in record["files"]:
        path = os.path.join(record["workingDirectory"], entry["path"])
        if not os.path.exists(path):
            assert entry["sha256"] is None and entry["size"] is None, entry
            continue
        with open(path, "rb") as f:
            data = f.read()
        assert entry["size"] == len(data), entry
        assert entry["sha256"] == hashlib.sha256(data).hexdigest(), entry


if __name__ == "__main__":
    try:
        main()
    except (AssertionError, jsonschema.ValidationError) as e:
        print(e, file=sys.stderr)
        sys.exit(1)
