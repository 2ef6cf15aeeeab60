#!/usr/bin/env python3
"""Checks that docs/reliability.md describes each fuzz target once in each of its two tables and
states one set of figures per target: the input table holds inputs only, the long-run table
holds one row per target, and a reproducing command's -runs matches that row's executions."""
import re
import sys


def table_rows(text, header):
    """The cells of each row of the table whose header line is `header`."""
    lines = text.splitlines()
    start = lines.index(header)
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip().strip("|").split(" | ")])
    return rows


def main(doc_path, fuzz_cmake_path):
    doc = open(doc_path, encoding="utf-8").read()
    targets = sorted(set(re.findall(r"add_executable\((fuzz_\w+)", open(fuzz_cmake_path).read())))
    problems = []

    inputs = table_rows(doc, "| target | input |")
    runs = table_rows(doc, "| target | executions | speed | outcome |")
    for name, rows, width in (("input", inputs, 2), ("long-run", runs, 4)):
        named = sorted(row[0].strip("`") for row in rows)
        if named != targets:
            problems.append(f"the {name} table names {named}, the fuzz targets are {targets}")
        for row in rows:
            if len(row) != width:
                problems.append(f"the {name} table's row {row[0]} has {len(row)} cells, not {width}")
            if name == "input" and re.search(r"\d[\d ]{4,}", " ".join(row[1:])):
                problems.append(f"the input table's row {row[0]} holds figures: {row[1:]}")

    executions = {row[0].strip("`"): row[1] for row in runs}
    for target, count in re.findall(r"build-fuzz/bin/(fuzz_\w+) -runs=(\d+)", doc):
        stated = re.match(r"[\d ]+", executions.get(target, "")) or None
        figure = stated.group(0).replace(" ", "") if stated else None
        if figure != count:
            problems.append(f"{target}: the command runs {count}, the table states {figure}")

    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
