#!/usr/bin/env python3
"""Times two programs that file stations against each other on the same stations.

compare_programs.py NAME=PROGRAM NAME=PROGRAM... --place LABEL DIRECTORY SIZES... [--rounds R]
                    [--about TEXT]

The first program is measured against each of the others: vortane against the
reference (bench/reference.c), or a newer vortane against an older one.
PROGRAM may carry arguments ("limit2=build/bench/limit2 -r -b 64").
DIRECTORY is scratch room on the file system to measure, SIZES the message
counts to file there ("10000 100000"). For each place and size, both programs
file fresh copies of one station in alternating runs (first, second, first,
...), R rounds each; each round is shown, then the medians of the rounds of
wall time, user and system CPU and their ratios, first / second. System calls
and flushes (fsync, fdatasync, syncfs) are counted with strace, once per size
and program.
"""
import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import time

FLUSHES = ("fsync", "fdatasync", "syncfs")
HERE = os.path.dirname(os.path.abspath(__file__))


def fresh_copy(station, run):
    shutil.rmtree(run, ignore_errors=True)
    subprocess.run(["cp", "-r", station, run], check=True)


def check_filed(program, run):
    """A run that failed would give a meaningless figure."""
    if os.path.exists(os.path.join(run, "VORTANE.MSG")) or not os.path.exists(
            os.path.join(run, "VORTANE.OUT")):
        sys.exit(f"{program} did not file the station in {run}")


def timed_run(program, station, run):
    """Wall seconds, user and system CPU seconds of one run in a fresh copy."""
    fresh_copy(station, run)
    # The copy's dirty pages would otherwise be flushed by the run's own flush.
    os.sync()
    start = time.perf_counter()
    child = subprocess.Popen(program, cwd=run, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    check_filed(program, run)
    return wall, usage.ru_utime, usage.ru_stime


def counted_run(program, station, run, work):
    """Total system calls and flushes of one run under strace."""
    fresh_copy(station, run)
    summary = os.path.join(work, "strace.txt")
    subprocess.run(["strace", "-f", "-c", "-o", summary, *program], cwd=run,
                   stdout=subprocess.DEVNULL, check=True)
    check_filed(program, run)
    calls = {}
    with open(summary) as lines:
        for line in lines:
            # "% time, seconds, usecs/call, calls, [errors,] name", and the same for the total.
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit():
                calls[fields[-1]] = int(fields[3])
    total = calls["total"]
    return total, sum(calls.get(name, 0) for name in FLUSHES)


def fs_type(directory):
    return subprocess.run(["df", "--output=fstype", directory], capture_output=True, text=True,
                          check=True).stdout.split()[-1]


def make_station(station, size):
    subprocess.run([sys.executable, os.path.join(HERE, "make_station.py"), station, "messages",
                    str(size)], check=True)


def print_row(where, size, round_name, name, times, counts):
    wall, user, system = times
    calls, flushes = counts
    print(f"{where} {round_name:<6} {name:<9} {wall:8.3f} {wall / size * 1e6:10.1f} "
          f"{user / size * 1e6:11.1f} {system / size * 1e6:10.1f} {calls / size:13.1f} "
          f"{flushes:7d} {flushes / size:15.5f}")


def print_rows(label, fs, size, times, counts):
    """A row per round and program, then one per program with the medians, then one per other
    program with the ratios of the medians, the wall ratio of each round and their median."""
    where = f"{label:<6} {fs:<6} {size:>8}"
    first, *others = times
    for number, rounds in enumerate(zip(*times.values()), 1):
        for name, each in zip(times, rounds):
            print_row(where, size, str(number), name, each, counts[name])
    medians = {name: [statistics.median(run[i] for run in runs) for i in range(3)]
               for name, runs in times.items()}
    for name, each in medians.items():
        print_row(where, size, "median", name, each, counts[name])
    for second in others:
        # User CPU is sampled at the clock tick: a short run may show none.
        ratio = [medians[first][i] / medians[second][i] if medians[second][i] > 0
                 else float("nan") for i in range(3)]
        rounds = [a[0] / b[0] for a, b in zip(times[first], times[second])]
        calls = counts[first][0] / counts[second][0]
        print(f"{where} {'ratio':<6} {'/' + second:<9} {ratio[0]:8.2f} {ratio[0]:10.2f} "
              f"{ratio[1]:11.2f} {ratio[2]:10.2f} {calls:13.2f} {'':7} {'':15}  " +
              " ".join(f"{r:.2f}" for r in rounds) +
              f"  median {statistics.median(rounds):.2f}")
    sys.stdout.flush()


def named_program(text):
    name, _, program = text.partition("=")
    if not name or not program:
        raise argparse.ArgumentTypeError(f"not NAME=PROGRAM: {text}")
    words = shlex.split(program)
    return name, [os.path.abspath(words[0]), *words[1:]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("programs", type=named_program, nargs="+")
    parser.add_argument("--place", nargs=3, action="append", required=True,
                        metavar=("LABEL", "DIRECTORY", "SIZES"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--about", default="", help="what the other programs are")
    args = parser.parse_args()
    programs = dict(args.programs)
    if len(programs) < 2 or len(programs) != len(args.programs):
        parser.error("two programs or more, each with its own name")
    first, *others = programs

    about = f" ({args.about})" if args.about else ""
    print(f"{first} against {', '.join(others)}{about}; {args.rounds} alternating rounds and "
          f"their medians; ratio = {first} / other")
    print(f"{'place':<6} {'fs':<6} {'messages':>8} {'round':<6} {'program':<9} {'wall_s':>8} "
          f"{'us_per_msg':>10} {'user_us_msg':>11} {'sys_us_msg':>10} {'calls_per_msg':>13} "
          f"{'flushes':>7} {'flushes_per_msg':>15}  wall ratio of each round, median")
    counts = {}
    for label, directory, sizes in args.place:
        work = os.path.join(directory, f"vortane-ratio-{os.getpid()}")
        station, run = os.path.join(work, "station"), os.path.join(work, "run")
        try:
            os.makedirs(work)
            for size in map(int, sizes.split()):
                make_station(station, size)
                if size not in counts:
                    counts[size] = {name: counted_run(program, station, run, work)
                                    for name, program in programs.items()}
                times = {name: [] for name in programs}
                for _ in range(args.rounds):
                    for name, program in programs.items():
                        times[name].append(timed_run(program, station, run))
                print_rows(label, fs_type(directory), size, times, counts[size])
                shutil.rmtree(station)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
