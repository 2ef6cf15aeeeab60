"""What the static checks of the Windows outputs share: comparing a zip with what was built, and
reporting the failures found."""


def compare_zip(archive, expected):
    """The names `archive` (an open zipfile.ZipFile) holds, and a failure for each way its files
    differ from `expected`: name -> the built file it must equal, or None for a file the caller
    checks itself."""
    names = {n for n in archive.namelist() if not n.endswith("/")}
    failures = []
    if names != set(expected):
        failures.append(f"holds {sorted(names)}, not {sorted(expected)}")
    for name, built in expected.items():
        if built and name in names:
            with open(built, "rb") as f:
                if archive.read(name) != f.read():
                    failures.append(f"{name} is not {built}")
    return names, failures


def report(subject, failures, summary=""):
    """Prints each failure and one line on `subject`; answers the exit status."""
    for failure in failures:
        print("FAIL:", failure)
    print(f"{subject}: {summary + '; ' if summary else ''}{'FAILED' if failures else 'ok'}")
    return 1 if failures else 0
