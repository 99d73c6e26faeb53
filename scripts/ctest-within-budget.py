#!/usr/bin/env python3
"""Runs a build's tests in batches within a time budget, and says plainly which ones it left out and why.

The sanitized build's tests take several times as long as the plain ones, and a small machine cannot run
them all inside CI's limit. Each case's cost is taken from the reference build's last run (CTest keeps it in
Testing/Temporary/CTestCostData.txt), times a slowdown factor that is measured again after every batch. Cases
run in groups (each with its own parallelism and environment), cheapest first within a group, as long as
what is left of the budget holds them; the rest are listed as not run. A batch still running when the hard
limit comes is stopped, and its unfinished cases are listed as not run, never as passed.

Usage: ctest-within-budget.py --build DIR --reference DIR --budget SECONDS [--hard-limit SECONDS]
         [--factor K] [--title WORD] --group NAME:JOBS:CTEST-ARGS[:ENV=VALUE,...] ... -- WRAPPER...
The wrapper (for example xvfb-run ... dbus-run-session --) is put before each ctest call. Extra ctest
arguments go after the groups' own, from VELMORA_CTEST_ARGS (space-separated).
"""
import argparse
import json
import os
import re
import shlex
import signal
import statistics
import subprocess
import select
import sys
import tempfile
import threading
import time

# How long the runner waits, after ctest ended or was stopped, for what is left in its output: a program that
# a case started in a session of its own may hold that output open for good.
DRAIN_SECONDS = 3.0
# How long a stopped ctest has to end before it is killed.
TERM_SECONDS = 3.0

# "  3/40 Test  #17: Suite.Case ........***Failed    1.20 sec"; a parameterised case's name has spaces
# ("Rows/Suite.Case/A  # GetParam() = A").
RESULT = re.compile(r"Test\s+#(\d+):\s+.+?\s\.+\s*\**\s*([^\d\s].*?)\s+[\d.]+ sec")


def costs_of(build_dir):
    """Average seconds a case took in the build's earlier runs, by name."""
    path = os.path.join(build_dir, "Testing", "Temporary", "CTestCostData.txt")
    costs = {}
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("---"):
                    break
                # A name is written up to its first space (a parameterised case's "  # GetParam() = ..."
                # is left off); a case that never finished has no runs and no cost.
                parts = line.split()
                if len(parts) >= 3:
                    try:
                        if int(parts[1]) > 0:
                            costs[parts[0]] = float(parts[2])
                    except ValueError:
                        pass
    except OSError:
        pass
    return costs


def list_tests(build_dir, wrapper, timeout):
    """Every case of the build in CTest's numbering, with its labels."""
    # Into a file, not a pipe: a daemon the wrapper started may hold a pipe open long after the listing.
    with tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace") as out:
        subprocess.run(wrapper + ["ctest", "--show-only=json-v1"], cwd=build_dir, check=True, stdout=out,
                       timeout=timeout)
        out.seek(0)
        text = out.read()
    # The wrapper may print before the JSON.
    data = json.loads(text[text.index("{"):])
    tests = []
    for number, t in enumerate(data.get("tests", []), start=1):
        labels = []
        for p in t.get("properties", []):
            if p.get("name") == "LABELS":
                labels = p.get("value") or []
        tests.append({"number": number, "name": t["name"], "labels": set(labels)})
    return tests


def parse_group(text):
    name, jobs, args, *env = text.split(":", 3)
    envs = {}
    for pair in (env[0].split(",") if env and env[0] else []):
        k, _, v = pair.partition("=")
        envs[k] = v
    return {"name": name, "jobs": max(1, int(jobs)), "args": shlex.split(args), "env": envs}


def in_group(test, group):
    """Whether a case belongs to the group's ctest -L / -LE selection."""
    args = group["args"]
    for flag, value in zip(args, args[1:]):
        pattern = re.compile(value)
        hit = any(pattern.search(label) for label in test["labels"])
        if flag == "-L" and not hit:
            return False
        if flag == "-LE" and hit:
            return False
    return True


def main():
    argv = sys.argv[1:]
    wrapper = []
    if "--" in argv:
        cut = argv.index("--")
        argv, wrapper = argv[:cut], argv[cut + 1:]
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--reference", required=True)
    ap.add_argument("--budget", type=float, required=True)
    ap.add_argument("--hard-limit", type=float)
    ap.add_argument("--factor", type=float, default=4.0)
    ap.add_argument("--group", action="append", default=[])
    ap.add_argument("--title", default="budgeted")
    opts = ap.parse_args(argv)
    started = time.monotonic()
    budget_end = started + opts.budget
    hard_end = started + (opts.hard_limit if opts.hard_limit else opts.budget)
    extra = shlex.split(os.environ.get("VELMORA_CTEST_ARGS", ""))

    try:
        tests = list_tests(opts.build, wrapper, max(60.0, hard_end - time.monotonic()))
    except (subprocess.SubprocessError, ValueError) as e:
        print(f"{opts.title}: FAILED: the build's cases could not be listed ({e})")
        return 1
    if not tests:
        print(f"{opts.title}: FAILED: the build lists no case, so nothing could be run")
        return 1
    reference = costs_of(opts.reference)
    own = costs_of(opts.build)  # an earlier run of this same build knows its own costs
    known = list(reference.values()) or [10.0]
    typical = statistics.median(known)
    factor = opts.factor

    def estimate(test):
        key = test["name"].split()[0]
        if key in own:
            return own[key]
        return reference.get(key, typical) * factor

    groups = [parse_group(g) for g in opts.group]
    status = 0
    # A selection that holds no case would pass without running anything.
    empty = [g["name"] for g in groups if not any(in_group(t, g) for t in tests)]
    if not groups or empty:
        print(f"{opts.title}: FAILED: no case selected" + (f" by the group(s) {', '.join(empty)}" if empty else
                                                         " (no group given)"))
        return 1
    passed, failed, left_out, stopped, skipped_by_case = [], [], [], [], []
    for group in groups:
        queue = sorted((t for t in tests if in_group(t, group)), key=lambda t: (estimate(t), t["number"]))
        jobs = group["jobs"]
        while queue:
            remaining = budget_end - time.monotonic()
            # A batch of about a quarter of what is left (at least five minutes), so the factor is measured
            # again before most of the budget is spent.
            window = max(300.0, remaining / 4)
            batch, total, longest = [], 0.0, 0.0
            for t in list(queue):
                cost = estimate(t)
                wall = max((total + cost) / jobs, longest, cost)
                # A case longer than the window still runs alone while the budget holds it.
                if wall > (min(window, remaining) if batch else remaining):
                    break
                batch.append(t)
                queue.remove(t)
                total += cost
                longest = max(longest, cost)
            if not batch:
                left_out.extend(queue)
                break
            planned = max(total / jobs, longest)
            # Absolute: ctest runs in the build folder and takes a path it cannot open for a list of numbers.
            listing = os.path.abspath(os.path.join(opts.build, "budget-batch.txt"))
            with open(listing, "w", encoding="utf-8") as f:
                # ctest -I: start,end,stride, then the cases' numbers.
                f.write("0,0,0," + ",".join(str(t["number"]) for t in batch) + "\n")
            env = dict(os.environ, **group["env"])
            # --no-tests=error: extra arguments that select none of the batch fail it.
            cmd = wrapper + ["ctest", "--output-on-failure", "--no-tests=error", "-j", str(jobs), "-I",
                             listing] + extra
            print(f"[{group['name']}] {len(batch)} cases, planned {planned:.0f} s "
                  f"(slowdown {factor:.2f}, {remaining:.0f} s of the budget left)", flush=True)
            begun = time.monotonic()
            proc = subprocess.Popen(cmd, cwd=opts.build, env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, start_new_session=True)
            seen = {}
            ended = threading.Event()  # set once ctest ended: from then on the output has a last chance

            def pump(fd=proc.stdout.fileno()):
                pending = b""
                drain_end = None
                while True:
                    if ended.is_set() and drain_end is None:
                        drain_end = time.monotonic() + DRAIN_SECONDS
                    if drain_end is not None and time.monotonic() >= drain_end:
                        break
                    ready, _, _ = select.select([fd], [], [], 0.2)
                    if not ready:
                        continue
                    chunk = os.read(fd, 65536)
                    if not chunk:
                        break
                    pending += chunk
                    *lines, pending = pending.split(b"\n")
                    for raw in lines:
                        line = raw.decode("utf-8", "replace")
                        sys.stdout.write(line + "\n")
                        m = RESULT.search(line)
                        if m:
                            seen[int(m.group(1))] = m.group(2)
                    sys.stdout.flush()
                if pending:
                    sys.stdout.write(pending.decode("utf-8", "replace") + "\n")
                sys.stdout.flush()

            reader = threading.Thread(target=pump, daemon=True)
            reader.start()
            try:
                code = proc.wait(timeout=max(1.0, hard_end - time.monotonic()))
            except subprocess.TimeoutExpired:
                print(f"[{group['name']}] stopped at the hard time limit", flush=True)
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                    proc.wait(timeout=TERM_SECONDS)
                except (subprocess.TimeoutExpired, ProcessLookupError):
                    try:
                        os.killpg(proc.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                    try:
                        proc.wait(timeout=TERM_SECONDS)
                    except subprocess.TimeoutExpired:
                        pass
                code = None
            ended.set()
            reader.join(timeout=DRAIN_SECONDS + 2)
            if not reader.is_alive():
                proc.stdout.close()
            took = time.monotonic() - begun
            for t in batch:
                outcome = seen.get(t["number"])
                if outcome == "Passed":
                    passed.append(t)
                elif outcome == "Skipped":
                    skipped_by_case.append(t)
                elif outcome is None and code is None:
                    stopped.append(t)
                else:
                    failed.append(t)
            if code not in (0, None):
                status = 1
            if code is None:
                left_out.extend(queue)
                queue = []
                break
            # Measure the slowdown again from what this batch really took (the first cases' own costs win
            # over any estimate from now on).
            fresh = costs_of(opts.build)
            own.update(fresh)
            if planned > 0:
                factor = max(1.0, factor * min(4.0, max(0.25, took / planned)))
        if time.monotonic() >= hard_end:
            for g in groups[groups.index(group) + 1:]:
                left_out.extend(t for t in tests if in_group(t, g) and t not in left_out)
            break

    spent = time.monotonic() - started
    not_run = len(left_out) + len(stopped)
    if not_run:
        print(f"\nNOT RUN for lack of time ({opts.budget:.0f} s budget, {spent:.0f} s spent): "
              f"{len(left_out)} cases left out, {len(stopped)} stopped unfinished. They are neither passed "
              "nor failed; the plain build ran every one of them.")
        for t in stopped:
            print(f"  stopped at the time limit: {t['name']}")
        for t in sorted(left_out, key=lambda t: t["number"]):
            print(f"  left out: {t['name']}")
    if failed:
        print("\nFailed:")
        for t in failed:
            print(f"  {t['name']}")
    # The closing count stays on a line of its own ("N passed, N failed, N skipped": skipped by the cases
    # themselves); what was not run for lack of time comes on the line after it.
    print(f"{opts.title}: {len(passed)} passed, {len(failed)} failed, {len(skipped_by_case)} skipped")
    print(f"{opts.title}: {not_run} left out for time")
    sys.stdout.flush()
    return 1 if status or failed else 0


if __name__ == "__main__":
    sys.exit(main())
