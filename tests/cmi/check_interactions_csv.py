#!/usr/bin/python3
"""Reads the interactions file with Python's csv module, as a course system
does, and checks it against the expected records: the header, every record
with the header's number of fields, and each value under its own name.

    check_interactions_csv.py FOLDER   (FOLDER holds interactions.csv and expected.json)
"""
import csv
import json
import os
import sys

folder = sys.argv[1]
with open(os.path.join(folder, "expected.json"), encoding="utf-8") as f:
    expected = json.load(f)
with open(os.path.join(folder, "interactions.csv"), newline="", encoding="latin-1") as f:
    rows = list(csv.reader(f))

failures = []
if rows[0] != expected["header"]:
    failures.append(f"header {rows[0]!r}, expected {expected['header']!r}")
if len(rows) - 1 != len(expected["records"]):
    failures.append(f"{len(rows) - 1} records, expected {len(expected['records'])}")
for number, (row, want) in enumerate(zip(rows[1:], expected["records"]), 1):
    if len(row) != len(rows[0]):
        failures.append(f"record {number}: {len(row)} fields, the header has {len(rows[0])}")
        continue
    got = dict(zip(rows[0], row))
    for name, value in want.items():
        if got.get(name) != value:
            failures.append(f"record {number}, {name}: {got.get(name)!r}, expected {value!r}")
for failure in failures:
    print(failure)
print(f"python csv: {len(rows) - 1} records of {len(rows[0])} fields, {len(failures)} failures")
sys.exit(1 if failures else 0)
