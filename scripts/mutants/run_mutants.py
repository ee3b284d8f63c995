#!/usr/bin/env python3
"""Plants single faults in a copy of the source, one at a time, and checks
that the test suite catches each of them.

The faults are listed in scripts/mutants/*.txt. Each record:

    === name-of-the-fault
    rule: the rule of the program that the fault breaks
    file: src/path/to/file.cpp
    tests: regular expression of the ctest names to run (optional; default:
           every test but the end-to-end one; "e2e" runs that one too)
    --- old
    exact text in the file, one or more lines, found exactly once
    +++ new
    the text put in its place
    ===

Lines starting with "#" outside the old and new texts are comments.

The copy lives in build-mutants/ (the working tree is never changed, so an
interrupted run leaves no fault behind). A fault counts as caught when the
build succeeds and at least one selected test fails; a fault whose old text is
not found once is "stale", one that does not build "no build". The exit code
is 0 only when every selected fault is caught.

Usage: scripts/mutants.sh [--list | --check] [--jobs N] [--cmake=ARG ...] [name-or-glob ...]
  --check      only checks that each fault's old text occurs once in the
               working tree (quick, nothing is built); after a file moved or
               was reformatted, this names the records to mend
  --cmake=ARG  passed to CMake's configure step, e.g. to build against the
               other TLS flavour of libcurl (see README, Performance)
"""

import argparse
import fnmatch
import glob
import os
import shutil
import subprocess
import sys
import time

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WORK = os.path.join(REPO, "build-mutants")
TREE = os.path.join(WORK, "tree")
BUILD = os.path.join(WORK, "build")
DEFAULT_EXCLUDE = "e2e_"


class Mutant:
    def __init__(self, source, line):
        self.source = source
        self.line = line
        self.name = ""
        self.rule = ""
        self.file = ""
        self.tests = ""
        self.old = []
        self.new = []

    def where(self):
        return f"{os.path.relpath(self.source, REPO)}:{self.line}"


def parse(path):
    mutants = []
    current = None
    section = None  # None, "old" or "new"
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.startswith("==="):
                if current is not None:
                    mutants.append(current)
                    current = None
                name = line[3:].strip()
                if name:
                    current = Mutant(path, number)
                    current.name = name
                section = None
                continue
            if current is None:
                if line.strip() and not line.startswith("#"):
                    raise SystemExit(f"{path}:{number}: text outside a record")
                continue
            if line == "--- old":
                section = "old"
            elif line == "+++ new":
                section = "new"
            elif section == "old":
                current.old.append(line)
            elif section == "new":
                current.new.append(line)
            elif line.startswith("#") or not line.strip():
                continue
            else:
                key, _, value = line.partition(":")
                key = key.strip()
                if key not in ("rule", "file", "tests"):
                    raise SystemExit(f"{path}:{number}: unknown field {key!r}")
                setattr(current, key, value.strip())
    if current is not None:
        mutants.append(current)
    for m in mutants:
        if not (m.rule and m.file and m.old):
            raise SystemExit(f"{m.where()}: {m.name}: needs rule, file and an old text")
    return mutants


def load_all():
    mutants = []
    for path in sorted(glob.glob(os.path.join(REPO, "scripts", "mutants", "*.txt"))):
        mutants.extend(parse(path))
    names = [m.name for m in mutants]
    for name in set(names):
        if names.count(name) > 1:
            raise SystemExit(f"the fault name {name!r} is used more than once")
    return mutants


def copy_tree():
    """Makes the copy equal to the working tree (tracked and new files alike).

    A file whose content differs from the copy's is written anew and so gets
    the current time: keeping the working tree's older time would let the
    build reuse objects that an earlier run compiled from other content (after
    a fault in a header rebuilt them). Unchanged files keep their times, so
    the build stays incremental."""
    ignore = shutil.ignore_patterns(".git", "build", "build-*", "__pycache__")
    wanted = set()
    for folder, dirs, files in os.walk(REPO):
        dirs[:] = [d for d in dirs if d not in ignore(folder, dirs)]
        relative = os.path.relpath(folder, REPO)
        target_folder = os.path.normpath(os.path.join(TREE, relative))
        os.makedirs(target_folder, exist_ok=True)
        wanted.add(target_folder)
        for name in set(files) - ignore(folder, files):
            source = os.path.join(folder, name)
            target = os.path.join(target_folder, name)
            wanted.add(target)
            if os.path.islink(source):
                if os.path.lexists(target):
                    os.remove(target)
                os.symlink(os.readlink(source), target)
            elif not same_content(source, target):
                if os.path.lexists(target):
                    os.remove(target)
                shutil.copyfile(source, target)
                shutil.copymode(source, target)
    for folder, dirs, files in os.walk(TREE, topdown=False):
        for name in files + dirs:
            path = os.path.join(folder, name)
            if path not in wanted:
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path)
                else:
                    os.remove(path)


def same_content(a, b):
    if not os.path.isfile(b) or os.path.islink(b) or os.path.getsize(a) != os.path.getsize(b):
        return False
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def run(cmd, log, **kwargs):
    with open(log, "a") as out:
        out.write(f"\n$ {' '.join(cmd)}\n")
        out.flush()
        return subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT, **kwargs).returncode


def build(log, jobs):
    return run(["cmake", "--build", BUILD, "-j", str(jobs)], log) == 0


def test(mutant, log, jobs):
    cmd = ["ctest", "--test-dir", BUILD, "-j", str(jobs), "--timeout", "120",
           "--output-on-failure", "--stop-on-failure"]
    if mutant.tests:
        cmd += ["-R", mutant.tests]
    if "e2e" not in (mutant.tests or ""):
        cmd += ["-E", DEFAULT_EXCLUDE]
    return run(cmd, log)


def occurrences(path, mutant):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().count("\n".join(mutant.old))
    except OSError:
        return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("names", nargs="*", help="faults to plant (names or globs); default all")
    parser.add_argument("--list", action="store_true", help="list the faults and their rules")
    parser.add_argument("--check", action="store_true",
                        help="only check that each old text occurs once in the working tree")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--cmake", action="append", default=[], metavar="ARG",
                        help="an argument for CMake's configure step (repeatable)")
    args = parser.parse_args(argv)

    mutants = load_all()
    if args.names:
        chosen = [m for m in mutants if any(fnmatch.fnmatchcase(m.name, n) for n in args.names)]
        if not chosen:
            print("mutants: no fault matches " + " ".join(args.names), file=sys.stderr)
            return 2
        mutants = chosen
    if args.list:
        for m in mutants:
            print(f"{m.name}\n    {m.rule}\n    {m.file}  ({m.where()})")
        return 0
    if args.check:
        stale = [m for m in mutants if occurrences(os.path.join(REPO, m.file), m) != 1]
        for m in stale:
            print(f"stale: {m.name} ({m.where()}): its old text is not found once in {m.file}")
        print(f"mutants: {len(mutants) - len(stale)} of {len(mutants)} faults in place")
        return 0 if not stale else 1

    os.makedirs(WORK, exist_ok=True)
    log = os.path.join(WORK, "mutants.log")
    open(log, "w").close()
    print(f"mutants: copying the tree to {TREE} (log: {log})", flush=True)
    copy_tree()
    if run(["cmake", "-S", TREE, "-B", BUILD, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", *args.cmake],
           log) != 0:
        print("mutants: cmake failed; see the log", file=sys.stderr)
        return 2
    if not build(log, args.jobs):
        print("mutants: the unchanged tree does not build; see the log", file=sys.stderr)
        return 2

    results = []
    for m in mutants:
        path = os.path.join(TREE, m.file)
        started = time.monotonic()
        try:
            with open(path, encoding="utf-8") as f:
                original = f.read()
        except OSError:
            original = None
        old = "\n".join(m.old)
        new = "\n".join(m.new)
        if original is None or original.count(old) != 1:
            verdict = "stale"
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original.replace(old, new))
            try:
                if not build(log, args.jobs):
                    verdict = "no build"
                else:
                    verdict = "caught" if test(m, log, args.jobs) != 0 else "MISSED"
            finally:
                with open(path, "w", encoding="utf-8") as f:
                    f.write(original)
        seconds = time.monotonic() - started
        results.append((m, verdict))
        print(f"{verdict:8}  {m.name}  ({seconds:.0f} s)\n          {m.rule}", flush=True)

    # Leave the copy's build as the unchanged tree's.
    build(log, args.jobs)
    bad = [(m, v) for m, v in results if v != "caught"]
    print(f"\nmutants: {len(results) - len(bad)} of {len(results)} faults caught")
    for m, v in bad:
        print(f"  {v}: {m.name} ({m.where()})")
    return 0 if not bad else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
