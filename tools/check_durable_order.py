#!/usr/bin/env python3
"""Checks on a traced run that everything is flushed in the right order.

check_durable_order.py [--capture NAME] [--keep-trace FILE] VORTANE STATION [ARGUMENT...]
check_durable_order.py [--capture NAME] --trace FILE STATION

Runs the program in the station directory under strace (or reads a trace made
with the options of TRACE_OPTIONS) and checks two rules on the station's files:

  1. a file written in the run is flushed (fsync or fdatasync of it, or a
     syncfs) after its last write or cut and before it is renamed;
  2. when the capture file NAME (default VORTANE.MSG) is deleted, every write
     and every rename of the run before it has been flushed since: a write by
     an fsync or fdatasync of its file, a rename by one of its directories
     (both, when it moves a file between two), and either by a syncfs or sync.

A syncfs is taken to cover every file, whatever file system its descriptor
is on: the station lies on one. Writes to files outside the station (the
terminal, a pipe, the shell's output file) are not counted.

Prints what it checked and the first violation with its trace lines. Exit
status: 0 the rules hold, 1 a rule is broken or the capture file was not
deleted, 2 the program failed or the trace cannot be read, 77 strace is
missing or may not trace here.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

TRACED = ("%file,write,pwrite64,writev,pwritev,pwritev2,ftruncate,fsync,fdatasync,syncfs,sync,"
          "fchdir")
TRACE_OPTIONS = ["-f", "-y", "-e", "trace=" + TRACED]
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate"}
FILE_FLUSHES = {"fsync", "fdatasync"}
WHOLE_FLUSHES = {"syncfs", "sync"}
CANNOT_TRACE = 77

LINE = re.compile(r"^(?:\[pid\s+)?(\d+)\]?\s+(.*)$")
RESUMED = re.compile(r"^<\.\.\. (\w+) resumed>(.*)$")
CALL = re.compile(r"^(\w+)\((.*)$")
RESULT = re.compile(r"^\s*=\s*(-?\d+|\?)")
ANNOTATED = re.compile(r"^(?:-?\d+|AT_FDCWD)<(.*)>$", re.S)
ESCAPE = re.compile(rb"\\(x[0-9a-fA-F]{2}|[0-7]{1,3}|.)", re.S)
SIMPLE_ESCAPES = {b"n": b"\n", b"t": b"\t", b"r": b"\r", b"v": b"\v", b"f": b"\f"}


def unescape(text):
    """The bytes of a path as strace prints them, as a text."""

    def one(match):
        code = match.group(1)
        if code[:1] == b"x":
            return bytes([int(code[1:], 16)])
        if code[:1].isdigit():
            return bytes([int(code, 8) & 0xFF])
        return SIMPLE_ESCAPES.get(code, code)

    raw = ESCAPE.sub(one, text.encode("utf-8", "surrogateescape"))
    return raw.decode("utf-8", "surrogateescape")


def split_call(text):
    """The arguments of 'name(args) = result' and the text after them."""
    arguments, current, depth, at = [], [], 0, 0
    quoted = annotated = False
    while at < len(text):
        char = text[at]
        if quoted or annotated:
            current.append(char)
            if char == "\\" and at + 1 < len(text):
                current.append(text[at + 1])
                at += 1
            elif char == ('"' if quoted else ">"):
                quoted = annotated = False
        elif char == '"':
            quoted = True
            current.append(char)
        elif char == "<" and current and (current[-1].isdigit() or
                                          "".join(current[-8:]) == "AT_FDCWD"):
            annotated = True
            current.append(char)
        elif char in "([{":
            depth += 1
            current.append(char)
        elif char in ")]}" and depth > 0:
            depth -= 1
            current.append(char)
        elif char == ")":
            arguments.append("".join(current).strip())
            return arguments, text[at + 1:]
        elif char == "," and depth == 0:
            arguments.append("".join(current).strip())
            current = []
        else:
            current.append(char)
        at += 1
    return None


def string_argument(argument):
    if argument.startswith('"'):
        end = argument.rfind('"')
        return unescape(argument[1:end])
    return None


def annotation(argument):
    """The path strace shows for a descriptor, or None."""
    found = ANNOTATED.match(argument)
    return unescape(found.group(1)) if found else None


class Call:
    def __init__(self, number, line, name, arguments, result, returned_path):
        self.number, self.line, self.name = number, line, name
        self.arguments, self.result, self.returned_path = arguments, result, returned_path


def read_calls(lines):
    """Completed calls in the order they finished; unfinished ones are joined to their rest."""
    pending = {}
    for number, line in enumerate(lines, 1):
        line = line.rstrip("\n")
        found = LINE.match(line)
        if not found:
            continue
        pid, text = found.groups()
        resumed = RESUMED.match(text)
        if resumed:
            if pid not in pending:
                continue
            text = pending.pop(pid) + resumed.group(2)
        elif text.endswith("<unfinished ...>"):
            pending[pid] = text[:-len("<unfinished ...>")].rstrip()
            continue
        call = CALL.match(text)
        if not call:
            continue
        split = split_call(call.group(2))
        if split is None:
            continue
        arguments, rest = split
        result = RESULT.match(rest)
        if not result or result.group(1) == "?":
            continue
        returned = re.match(r"^\s*=\s*-?\d+<(.*)>", rest, re.S)
        yield Call(number, line, call.group(1), arguments, int(result.group(1)),
                   unescape(returned.group(1)) if returned else None)


class File:
    """What the run did to one file, by the numbers of the trace lines."""

    def __init__(self):
        self.last_write = None
        self.last_flush = 0

    def unflushed(self):
        return self.last_write is not None and self.last_flush < self.last_write.number


class Check:
    def __init__(self, station, capture, existing=None):
        self.station = os.path.realpath(station)
        self.capture = os.path.join(self.station, capture)
        self.cwd = self.station
        # Files there before the run: an O_TRUNC open of one cuts it. Unknown
        # when checking a trace alone, and then every O_TRUNC counts.
        self.files = {path: File() for path in existing} if existing is not None else {}
        self.knows_before = existing is not None
        self.pending_renames = []  # [call, directories not yet flushed]
        self.renames = self.renames_checked = self.writes = self.flushes = 0
        self.capture_deleted = False
        self.violations = []

    def inside(self, path):
        return path is not None and (path == self.station or
                                     path.startswith(self.station + os.sep))

    def resolve(self, directory, name):
        if name is None:
            return None
        path = os.path.normpath(os.path.join(directory or self.cwd, name))
        # Names in calls may pass through links; descriptors show real paths.
        parent = os.path.realpath(os.path.dirname(path))
        return os.path.join(parent, os.path.basename(path))

    def file(self, path):
        return self.files.setdefault(path, File())

    def written(self, path, call):
        if not self.inside(path) or path.endswith(" (deleted)"):
            return
        self.writes += 1
        self.file(path).last_write = call

    def moved(self, source, target, call):
        for path in [p for p in self.files if p == source or p.startswith(source + os.sep)]:
            self.files[target + path[len(source):]] = self.files.pop(path)
        if not (self.inside(source) or self.inside(target)):
            return
        self.renames += 1
        self.pending_renames.append([call, {os.path.dirname(source), os.path.dirname(target)}])

    def removed(self, path, call):
        if path == self.capture:
            self.capture_deleted = True
            self.check_capture_deletion(call)
        for each in [p for p in self.files if p == path or p.startswith(path + os.sep)]:
            del self.files[each]

    def check_rename(self, source, call):
        before = self.files.get(source)
        if before is None or before.last_write is None:
            return
        self.renames_checked += 1
        if before.unflushed():
            self.violations.append(
                ("rule 1: renamed with no flush after its last write",
                 [before.last_write, call]))

    def check_capture_deletion(self, call):
        for path, each in sorted(self.files.items()):
            if each.unflushed() and path != self.capture:
                self.violations.append(
                    ("rule 2: the capture file deleted before a write was flushed",
                     [each.last_write, call]))
                return
        if self.pending_renames:
            self.violations.append(
                ("rule 2: the capture file deleted before a rename was flushed",
                 [self.pending_renames[0][0], call]))

    def flushed_file(self, path, call):
        if path in self.files:
            self.files[path].last_flush = call.number
        for pending in self.pending_renames:
            pending[1].discard(path)
        self.pending_renames = [p for p in self.pending_renames if p[1]]

    def flushed_all(self, call):
        for each in self.files.values():
            each.last_flush = call.number
        self.pending_renames = []

    def opened(self, directory, name, flags, call):
        path = call.returned_path or self.resolve(directory, name)
        if path is None:
            return
        known = path in self.files
        if not known:
            self.files[path] = File()
        if "O_TRUNC" in flags and (known or not self.knows_before):
            self.written(path, call)

    def follow(self, call):
        for argument in call.arguments:
            if argument.startswith("AT_FDCWD<"):
                self.cwd = annotation(argument)
        if call.result < 0:
            return
        name, args = call.name, call.arguments
        if name in WRITES:
            self.written(annotation(args[0]), call)
        elif name in FILE_FLUSHES:
            self.flushes += 1
            self.flushed_file(annotation(args[0]), call)
        elif name in WHOLE_FLUSHES:
            self.flushes += 1
            self.flushed_all(call)
        elif name in ("open", "creat"):
            flags = args[1] if name == "open" and len(args) > 1 else "O_CREAT|O_TRUNC"
            self.opened(None, string_argument(args[0]), flags, call)
        elif name in ("openat", "openat2"):
            self.opened(annotation(args[0]), string_argument(args[1]), args[2], call)
        elif name == "truncate":
            self.written(self.resolve(None, string_argument(args[0])), call)
        elif name in ("rename", "renameat", "renameat2"):
            if name == "rename":
                source = self.resolve(None, string_argument(args[0]))
                target = self.resolve(None, string_argument(args[1]))
            else:
                source = self.resolve(annotation(args[0]), string_argument(args[1]))
                target = self.resolve(annotation(args[2]), string_argument(args[3]))
            if self.inside(source):
                self.check_rename(source, call)
            self.moved(source, target, call)
        elif name in ("unlink", "rmdir"):
            self.removed(self.resolve(None, string_argument(args[0])), call)
        elif name == "unlinkat":
            self.removed(self.resolve(annotation(args[0]), string_argument(args[1])), call)
        elif name == "chdir":
            self.cwd = self.resolve(None, string_argument(args[0]))
        elif name == "fchdir":
            self.cwd = annotation(args[0]) or self.cwd

    def report(self):
        print(f"station {self.station}: {self.writes} writes, {self.renames} renames "
              f"({self.renames_checked} of written files checked), {self.flushes} flushes "
              f"(a syncfs counts as covering every file)")
        if self.violations:
            print(f"{len(self.violations)} violations; the first:")
            rule, calls = self.violations[0]
            print(rule)
            for call in calls:
                print(f"  line {call.number}: {call.line}")
        if not self.capture_deleted:
            print(f"the capture file {self.capture} was not deleted: rule 2 not checked")
        elif not self.violations:
            print("both rules hold")
            return 0
        return 1


def existing_files(station):
    found = set()
    for directory, _, names in os.walk(os.path.realpath(station)):
        found.update(os.path.join(directory, name) for name in names)
    return found


def traced_run(program, station, arguments, trace):
    """Runs the program under strace; None when strace may not trace here."""
    if shutil.which("strace") is None:
        print("strace is not installed")
        return None
    probe = subprocess.run(["strace", "-o", os.devnull, "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("strace may not trace here: " + probe.stderr.strip())
        return None
    # The leak checker of a sanitizer build cannot work under a tracer.
    environment = dict(os.environ)
    environment["ASAN_OPTIONS"] = ":".join(
        filter(None, [environment.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    return subprocess.run(["strace", *TRACE_OPTIONS, "-o", trace, "--",
                           os.path.abspath(program), *arguments],
                          cwd=station, env=environment, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, errors="replace")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--capture", default="VORTANE.MSG")
    parser.add_argument("--trace", help="check this trace instead of running the program")
    parser.add_argument("--keep-trace", help="where to keep the trace of the run")
    parser.add_argument("program_or_station")
    parser.add_argument("rest", nargs=argparse.REMAINDER)
    options = parser.parse_args()

    if options.trace:
        check = Check(options.program_or_station, options.capture)
        trace = options.trace
    else:
        if not options.rest:
            parser.error("the station directory is missing")
        station, arguments = options.rest[0], options.rest[1:]
        check = Check(station, options.capture, existing_files(station))
        scratch = tempfile.mkdtemp(prefix="vortane-trace-")
        trace = options.keep_trace or os.path.join(scratch, "trace")
        run = traced_run(options.program_or_station, station, arguments, trace)
        if run is None:
            shutil.rmtree(scratch)
            return CANNOT_TRACE
        if run.returncode != 0:
            print(f"the program ended with {run.returncode}:\n{run.stdout}{run.stderr}")
            shutil.rmtree(scratch)
            return 2
    try:
        with open(trace, encoding="utf-8", errors="surrogateescape") as lines:
            for call in read_calls(lines):
                check.follow(call)
    except OSError as error:
        print(f"cannot read the trace: {error}")
        return 2
    finally:
        if not options.trace:
            shutil.rmtree(scratch)
    return check.report()


if __name__ == "__main__":
    sys.exit(main())
