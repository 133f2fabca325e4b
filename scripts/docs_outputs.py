#!/usr/bin/python3
"""What the docs show the programs printing, made by the programs themselves.

Checks (the default) or, with --write, rewrites every marked block of README.md and docs/*.md
from a fresh run of the commands it shows. A marker is an HTML comment on the line before a
fenced block:

  <!-- docs-file NAME -->              the block's text is written to NAME in the page's
  <!-- docs-file NAME run: COMMAND --> working directory, and with run: COMMAND runs there
                                       and must succeed (what it prints is not shown)
  <!-- docs-output OPTIONS -->         a console transcript: each "$ COMMAND" line is run and
                                       followed by what it printed (stdout and stderr)
  <!-- docs-output OPTIONS: COMMAND --> the block is what COMMAND prints

OPTIONS: json (long JSON lines wrapped at 100 columns), numbers (every number may differ),
shape (a run of one character counts as one: a drawing whose edges may move by a column),
optional=REGEX (lines that a run may or may not print), mask=REGEX (what matches may differ,
as what depends on the machine's timing), guest (recorded on a real port in a QEMU guest, see
below), trace (with guest: the guest's register trace of COMMAND).

Each page runs in a working directory of its own, its blocks in order. `lptctl` and
`build/lptctl` are the build's lptctl; without a --port of its own a command runs over
--port sim, so the docs' experiments run as printed with no hardware. "/tmp/" in a command or
a written file means the working directory's own tmp/.

Times, monotonic nanoseconds and figures with a decimal point differ from run to run: the
check compares them by shape, and --write rewrites only the blocks whose shape drifted.
Blocks marked guest are checked by shape against --port sim (every number may differ) and
rewritten only with --guest, in the QEMU runner bench/guest/run_in_guest.sh as root
(--runner: another with its options); --write without it leaves them and fails where their
shape drifted.

Usage: scripts/docs_outputs.py [--write [--guest [--runner PATH]]] [--lptctl PATH] [PAGE...]
"""

import argparse
import difflib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WIDTH = 100
GUEST_RUNNER = os.path.join(ROOT, "bench", "guest", "run_in_guest.sh")
COMMAND_SECONDS = 60
MARKER = re.compile(r"^<!-- docs-(file|output)\b(.*?)-->\s*$")
FENCE = re.compile(r"^(\s*)(`{3,})(.*)$")

# The lptctl the docs' commands meet: --port sim unless they name a port.
WRAPPER = """#!/bin/sh
for word in "$@"; do
    case "$word" in --port | --port=*) exec {lptctl} "$@" ;; esac
done
exec {lptctl} --port sim "$@"
"""

VARYING = [
    (re.compile(r"\d{4}-\d\d-\d\d[T ]\d\d:\d\d:\d\d(\.\d+)?([+-]\d\d:\d\d|Z)?"), "<time>"),
    (re.compile(r"\d+\.\d+"), "<x.y>"),
    (re.compile(r"\d{7,}"), "<ns>"),
]
NUMBER = re.compile(r"\d+")


class Failure(Exception):
    pass


class Block:
    """A marked fenced block: what its marker says and where its lines are."""

    def __init__(self, kind, argument, marker_line, start, end):
        self.kind = kind
        self.argument = argument
        self.marker_line = marker_line
        self.start = start  # the index of the first body line
        self.end = end  # the index of the closing fence

    def where(self, page):
        return f"{os.path.relpath(page, ROOT)}:{self.marker_line + 1}"


def find_blocks(lines, page):
    blocks = []
    i = 0
    while i < len(lines):
        marker = MARKER.match(lines[i])
        if not marker:
            i += 1
            continue
        opening = FENCE.match(lines[i + 1]) if i + 1 < len(lines) else None
        if not opening:
            raise Failure(f"{os.path.relpath(page, ROOT)}:{i + 1}: no fenced block after it")
        fence = opening.group(2)
        end = i + 2
        while end < len(lines) and not re.match(r"^\s*" + fence + r"\s*$", lines[end]):
            end += 1
        if end == len(lines):
            raise Failure(f"{os.path.relpath(page, ROOT)}:{i + 2}: the block does not end")
        blocks.append(Block(marker.group(1), marker.group(2).strip(), i, i + 2, end))
        i = end + 1
    return blocks


def parse_output_argument(argument):
    """The options and the command of a docs-output marker: the command follows the first
    word that ends in a colon."""
    words = argument.split(" ")
    ends = [n for n, word in enumerate(words) if word.endswith(":")]
    cut = ends[0] if ends else len(words) - 1
    options_text = " ".join(words[:cut + 1]).removesuffix(":")
    command = " ".join(words[cut + 1:])
    options = {}
    for word in shlex.split(options_text):
        name, _, value = word.partition("=")
        if name not in ("json", "numbers", "shape", "optional", "mask", "guest", "trace"):
            raise Failure(f"unknown option {name!r}")
        options[name] = value
    return options, command.strip()


def wrap_json(line):
    """A JSON object as lines of at most WIDTH columns, its fields in order; an array that does
    not fit gives each of its elements a line, under the first."""
    try:
        record = json.loads(line)
    except ValueError:
        return [line]
    if not isinstance(record, dict):
        return [line]

    def compact(value):
        return json.dumps(value, ensure_ascii=False, separators=(",", ":"))

    out = []
    current = "{"
    fields = list(record.items())
    for number, (key, value) in enumerate(fields):
        end = "}" if number + 1 == len(fields) else ","
        piece = compact(key) + ":" + compact(value)
        if len(" " + piece + end) > WIDTH and isinstance(value, list) and value:
            head = compact(key) + ":["
            parts = [head + compact(value[0])] + [compact(element) for element in value[1:]]
            parts[-1] += "]"
        else:
            head, parts = "", [piece]
        column = 0  # where the array's elements start
        for k, part in enumerate(parts):
            suffix = end if k + 1 == len(parts) else ","
            if k > 0:
                out.append(current)
                current = " " * column + part + suffix
                continue
            if len(current + part + suffix) > WIDTH and current.strip() != "{":
                out.append(current)
                current = " "
            column = len(current) + len(head)
            current += part + suffix
    out.append(current)
    return out


def masked(lines, options):
    """The lines as the check compares them."""
    optional = re.compile(options["optional"]) if "optional" in options else None
    mask = re.compile(options["mask"]) if "mask" in options else None
    if "json" in options:
        # Where a record breaks depends on the length of its numbers: compare it unbroken.
        joined = []
        for line in lines:
            if line.startswith(" ") and joined:
                joined[-1] += line.strip()
            else:
                joined.append(line)
        lines = joined
    out = []
    for line in lines:
        if optional and optional.search(line):
            continue
        if mask:
            line = mask.sub("", line)
        for pattern, replacement in VARYING:
            line = pattern.sub(replacement, line)
        if "numbers" in options or "guest" in options:
            line = NUMBER.sub("#", line)
        if "shape" in options:
            line = re.sub(r"(.)\1+", r"\1", line)
        out.append(line.rstrip())
    return out


class Session:
    """The working directory of one page and the way its commands run."""

    def __init__(self, lptctl, guest):
        self.lptctl = os.path.abspath(lptctl)
        self.guest = guest
        self.directory = tempfile.mkdtemp(prefix="docs-outputs-")
        os.makedirs(os.path.join(self.directory, "tmp"))
        for folder in ("bin", "build"):
            os.makedirs(os.path.join(self.directory, folder))
            path = os.path.join(self.directory, folder, "lptctl")
            with open(path, "w") as wrapper:
                wrapper.write(WRAPPER.format(lptctl=shlex.quote(self.lptctl)))
            os.chmod(path, 0o755)
        self.environment = dict(os.environ)
        self.environment.update({
            "PATH": os.path.join(self.directory, "bin") + ":/usr/bin:/bin",
            "LC_ALL": "C.UTF-8",
            "TZ": "UTC",
            "PYTHONPATH": os.path.join(ROOT, "python"),
            "PYTHONDONTWRITEBYTECODE": "1",
        })

    def close(self):
        shutil.rmtree(self.directory, ignore_errors=True)

    def local(self, text):
        return text.replace("/tmp/", os.path.join(self.directory, "tmp") + "/")

    def run(self, command, must_succeed=False):
        """What `command` prints, stdout and stderr together."""
        done = subprocess.run(["/bin/bash", "-c", self.local(command)], cwd=self.directory,
                              env=self.environment, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=COMMAND_SECONDS)
        text = done.stdout.decode("utf-8", errors="replace")
        if must_succeed and done.returncode != 0:
            raise Failure(f"`{command}` ended with status {done.returncode}:\n{text}")
        return text.replace(self.directory + "/", "")

    def write_file(self, name, lines):
        with open(os.path.join(self.directory, name), "w") as file:
            file.write(self.local("".join(line + "\n" for line in lines)))

    def run_in_guest(self, commands, trace):
        """What the commands print on a real port in a QEMU guest, one text per command; with
        trace, the register trace of the one command instead."""
        script = "".join(f"echo '@@docs {n}'; {{ {command}; }} 2>&1\n"
                         for n, command in enumerate(commands))
        trace_file = os.path.join(self.directory, "guest.trace")
        # One command alone is the program itself, so that the trace starts with it.
        program = ([self.lptctl] + shlex.split(commands[0])[1:] if trace
                   else ["--copy", f"{self.lptctl}:/bin/lptctl", "--", "/bin/sh", "-c",
                         "cd /tmp && " + script])
        if trace:
            program.insert(0, "--")
        done = subprocess.run([self.guest, "--seconds", "30", "--max-lines", "0",
                               "--trace", trace_file] + program,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        text = done.stdout.decode("utf-8", errors="replace")
        # The runner's line after the program's output: "== NAME exit status N" and the like.
        ended = re.search(r"^== \S+ (exit status|killed by|stopped at)", text, flags=re.M)
        if not ended:
            raise Failure(f"the guest did not run the commands:\n{text}")
        if trace:
            with open(trace_file) as file:
                return [line.rstrip("\n") for line in file if re.match(r"^\s*\d", line)]
        printed = text[:ended.start()]
        parts = re.split(r"^@@docs \d+\n", printed, flags=re.M)
        return [part.splitlines() for part in parts[1:]]


def console_commands(body):
    return [line[2:] for line in body if line.startswith("$ ")]


def produce(body, session, options, command, in_guest):
    """The block's body as the programs print it now; None where only the guest can say."""
    if "trace" in options:
        return session.run_in_guest([command], trace=True) if in_guest else None
    if command:
        lines = session.run(command, must_succeed=True).splitlines()
        return [part for line in lines for part in wrap_json(line)] if "json" in options else lines
    commands = console_commands(body)
    if not commands:
        raise Failure("a console block without a $ line")
    printed = (session.run_in_guest(commands, trace=False) if in_guest
               else [session.run(command).splitlines() for command in commands])
    return transcript(commands, printed, "json" in options)


def transcript(commands, printed, json_lines=False):
    lines = []
    for command, output in zip(commands, printed):
        lines.append("$ " + command)
        for line in output:
            lines.extend(wrap_json(line) if json_lines else [line])
    return lines


def process(page, session, write):
    """The page's drifted blocks, as (where, diff), and how many were rewritten."""
    with open(page, encoding="utf-8") as file:
        lines = file.read().split("\n")
    drifted = []
    replacements = []
    for block in find_blocks(lines, page):
        body = lines[block.start:block.end]
        try:
            if block.kind == "file":
                name, _, run = block.argument.partition(" run:")
                session.write_file(name.strip(), body)
                if run.strip():
                    session.run(run.strip(), must_succeed=True)
                continue
            options, command = parse_output_argument(block.argument)
            in_guest = "guest" in options and write and session.guest is not None
            fresh = produce(body, session, options, command, in_guest)
        except (Failure, subprocess.TimeoutExpired) as failure:
            raise Failure(f"{block.where(page)}: {failure}") from None
        if fresh is None or masked(body, options) == masked(fresh, options):
            continue
        if write and ("guest" not in options or in_guest):
            replacements.append((block, fresh))
            continue
        diff = difflib.unified_diff(masked(body, options), masked(fresh, options), "the doc",
                                    "the programs now", lineterm="")
        where = block.where(page) + (" (recorded in the guest)" if "guest" in options else "")
        drifted.append((where, "\n".join(diff)))
    if write and replacements:
        for block, fresh in reversed(replacements):
            lines[block.start:block.end] = fresh
        with open(page, "w", encoding="utf-8") as file:
            file.write("\n".join(lines))
    return drifted, len(replacements) if write else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--write", action="store_true", help="rewrite the blocks")
    parser.add_argument("--lptctl", default=os.path.join(ROOT, "build", "lptctl"),
                        help="the lptctl to run (default build/lptctl)")
    parser.add_argument("--guest", action="store_true",
                        help="record the blocks marked guest again, in a QEMU guest")
    parser.add_argument("--runner", default=GUEST_RUNNER,
                        help="the guest's runner (default bench/guest/run_in_guest.sh)")
    parser.add_argument("pages", nargs="*", help="default: README.md and docs/*.md")
    arguments = parser.parse_args()
    if not os.access(arguments.lptctl, os.X_OK):
        sys.exit(f"docs_outputs: no lptctl at {arguments.lptctl} (build it first)")
    pages = arguments.pages or [os.path.join(ROOT, "README.md")] + sorted(
        os.path.join(ROOT, "docs", name) for name in os.listdir(os.path.join(ROOT, "docs"))
        if name.endswith(".md"))

    drifted = []
    rewritten = 0
    try:
        for page in pages:
            session = Session(arguments.lptctl, arguments.runner if arguments.guest else None)
            try:
                page_drifted, page_rewritten = process(os.path.abspath(page), session,
                                                       arguments.write)
                drifted += page_drifted
                rewritten += page_rewritten
            finally:
                session.close()
    except Failure as failure:
        sys.exit(f"docs_outputs: {failure}")
    for where, diff in drifted:
        print(f"{where}: the block is not what the programs print now\n{diff}\n", file=sys.stderr)
    if drifted:
        hint = "scripts/docs_outputs.py --write rewrites them"
        if any("guest" in where for where, _ in drifted):
            hint += " (--write --guest for those recorded in the guest)"
        sys.exit(f"docs_outputs: {len(drifted)} block(s) drifted; {hint}")
    print("docs_outputs: every block is what the programs print"
          + (f" ({rewritten} block(s) rewritten)" if arguments.write else ""))


if __name__ == "__main__":
    main()
