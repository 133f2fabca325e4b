"""The parallel port from Python, through ``lptctl run``.

One ``Port`` is one ``lptctl run`` process holding the port for the whole session::

    import lptctl

    with lptctl.Port() as port:            # --port 0; Port("sim") needs no hardware
        onset = port.code(12, 0.005)       # returns at the onset, not after the 5 ms
        pressed = port.wait_for("Status3", "rising", timeout=2.0)

Times and widths are seconds (int, float, Fraction or Decimal), sent to lptctl as whole
microseconds, rounded to the nearest. Stamps are CLOCK_MONOTONIC nanoseconds as ints, the clock
of ``time.monotonic_ns()``. Records are lptctl's JSON records as dicts, with all their fields.

A thread of the module reads lptctl's output all the time, so a program that never asks for
records never holds the port up. It keeps the newest RECORDS_KEPT records (``records()``) and,
apart from them, the newest RECORDS_KEPT input edges not yet taken by ``edges()``.

lptctl is found as the ``lptctl`` argument, else the LPTCTL environment variable (a build
tree's ``build/lptctl``), else ``lptctl`` on PATH.
"""

import collections
import fractions
import json
import math
import operator
import os
import re
import signal
import subprocess
import threading
import time

__all__ = ["Port", "LptctlError", "RECORDS_KEPT"]

# Per kind kept (records, unread edges): a code's record takes about 1.8 kB as a dict, so the
# two together hold at most a few tens of megabytes.
RECORDS_KEPT = 10_000
# lptctl's stderr lines kept for messages() and for the exception when it ends.
MESSAGES_KEPT = 200

BAD_USAGE = 2  # lptctl's exit status after a refused line

_LINE_NAME = re.compile(r"[A-Za-z]+[0-9]+")
_EDGES = ("rising", "falling", "both")


class LptctlError(Exception):
    """What lptctl refused or why it ended.

    ``message``: lptctl's own text (Russian); ``status``: lptctl's exit status (2 for a refused
    line, the run's status at its end; negative: the signal that ended it; None when lptctl
    never ran); ``record``: the ``error`` record of a refused line, else None; ``stderr``: when
    lptctl has ended, its last lines on stderr.
    """

    def __init__(self, message, status=None, record=None, stderr=""):
        super().__init__(message)
        self.message = message
        self.status = status
        self.record = record
        self.stderr = stderr


def _microseconds(seconds, what):
    """A time in seconds as run's word for it, whole microseconds rounded to the nearest."""
    if not isinstance(seconds, (int, float, fractions.Fraction)):
        try:
            seconds = fractions.Fraction(seconds)  # Decimal and the like
        except (TypeError, ValueError):
            raise TypeError(f"{what}: время в секундах — число, а не {seconds!r}") from None
    if isinstance(seconds, float):
        if not math.isfinite(seconds):
            raise ValueError(f"{what}: время {seconds!r} не конечно")
        # The decimal the caller wrote (0.0015), not the binary float nearest to it.
        seconds = fractions.Fraction(repr(seconds))
    return f"{round(fractions.Fraction(seconds) * 1_000_000)}us"


def _line_name(name):
    if not isinstance(name, str) or not _LINE_NAME.fullmatch(name):
        raise ValueError(f"{name!r} — не имя линии (Data3, Control0, Status3, pin10)")
    return name


def _number(value, what):
    if isinstance(value, bool):
        return int(value)
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{what}: нужно целое число, а не {value!r}") from None


class _Reply:
    """The records of one sent line: its onset (code, pulse) and its own record."""

    __slots__ = ("onset", "final", "abandoned")

    def __init__(self):
        self.onset = None
        self.final = None
        self.abandoned = False  # the caller took the onset and went on


class Port:
    """A parallel port held by one ``lptctl run`` for as long as this object is open.

    port: 0, 1, … or "/dev/parportN", or "sim" (the demo's loopback plug, no hardware).
    restore: put data and control back at the end to what they were at the start.
    lptctl: the program to run (default: $LPTCTL, else ``lptctl`` on PATH).
    watch: record input edges (``--watch``) for ``edges()``; interval: their sampling period.
    vcd: a file for the run's timing diagram.
    onset_records: have code() and pulse() return at their first edge (``--onset-records``);
      None: where this lptctl's run offers it. Without it they return after the whole width.
    keep: how many records and unread edges are kept (RECORDS_KEPT).
    args: further options for ``lptctl run``.
    """

    def __init__(self, port=0, restore=True, *, lptctl=None, watch=True, interval=None,
                 vcd=None, onset_records=None, keep=RECORDS_KEPT, args=()):
        program = lptctl or os.environ.get("LPTCTL") or "lptctl"
        if onset_records is None:
            onset_records = _offers_onset_records(program)
        command = [program, "--port", str(port), "run", "--format", "jsonl"]
        if restore:
            command.append("--restore")
        if watch:
            command.append("--watch")
        if interval is not None:
            command += ["--interval", _microseconds(interval, "interval")]
        if vcd is not None:
            command += ["--vcd", os.fspath(vcd)]
        if onset_records:
            command.append("--onset-records")
        command += list(args)

        self._watch = watch
        self._onsets = bool(onset_records)
        self._cond = threading.Condition()
        self._send_lock = threading.Lock()
        self._records = collections.deque(maxlen=keep)
        self._edges = collections.deque(maxlen=keep)
        self._edges_dropped = 0
        self._messages = collections.deque(maxlen=MESSAGES_KEPT)
        self._replies = {}
        self._lines_sent = 0
        self._start = None
        self._ended = False
        self._closed = False
        self._refused = False
        self._failure_raised = False
        self._local = threading.local()
        self.returncode = None

        try:
            self._process = subprocess.Popen(command, stdin=subprocess.PIPE,
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except OSError as error:
            raise _not_started(program, error) from error
        self._reader = threading.Thread(target=self._read_records, name="lptctl-records",
                                        daemon=True)
        self._stderr_reader = threading.Thread(target=self._read_messages, name="lptctl-stderr",
                                               daemon=True)
        self._reader.start()
        self._stderr_reader.start()
        with self._cond:
            self._cond.wait_for(lambda: self._start is not None or self._ended)
            started = self._start is not None
        if not started:
            error = self._failure()
            self.close()
            raise error

    # The session

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, traceback):
        if exc_type is None:
            self.close()
            return
        # Leaving on an error: the lines queued are not run, and the caller's error stays the
        # one that is raised.
        try:
            self.close(stop=True)
        except LptctlError:
            pass

    def close(self, stop=False):
        """Ends the run: the lines sent so far are done, then lptctl restores and exits.

        stop: end at once instead (SIGTERM: a running wait, code or pulse ends early and puts
        its line back, as lptctl does on a stop). Raises LptctlError when lptctl ended with a
        failure not raised before.
        """
        # The stop first: a caller blocked on a full pipe to lptctl is then let go.
        if stop and self._process.poll() is None:
            self._process.send_signal(signal.SIGTERM)
        with self._send_lock:
            if self._closed and self.returncode is not None:
                return
            self._closed = True
            try:
                self._process.stdin.close()
            except OSError:
                pass  # lptctl has gone; its status says why
        self._process.wait()
        self._reader.join()
        self._stderr_reader.join()
        self._process.stdout.close()
        self._process.stderr.close()
        self.returncode = self._process.returncode
        if self.returncode == 0 or (self.returncode == BAD_USAGE and self._refused):
            return
        if not self._failure_raised:
            raise self._failure()

    # Outputs

    def set_data(self, value):
        """Data = value (0–255); returns the command's record."""
        return self._send(f"data {_number(value, 'data')}")

    def set_control(self, value):
        """The four control lines = value (0–15), logical levels; returns the record."""
        return self._send(f"control {_number(value, 'control')}")

    def set(self, **lines):
        """Single lines by name, e.g. set(Data3=1, Control0=0): one write per register."""
        if not lines:
            raise ValueError("set: не названа ни одна линия")
        items = " ".join(f"{_line_name(name)}={_number(level, name)}"
                         for name, level in lines.items())
        return self._send(items)

    def code(self, value, width):
        """Data = value for width seconds, then back: an event code.

        Returns the onset's monotonic ns (its first write) as soon as lptctl has written it;
        the width runs on in lptctl.
        """
        return self._onset(f"code {_number(value, 'code')} {_microseconds(width, 'code')}")

    def pulse(self, line, width):
        """One output line to its other level for width seconds and back; returns the onset ns."""
        return self._onset(f"pulse {_line_name(line)} {_microseconds(width, 'pulse')}")

    def command(self, line):
        """Any line of ``lptctl run`` (e.g. "wait 2ms"); returns its record."""
        if not isinstance(line, str) or "\n" in line or "\r" in line:
            raise ValueError("command: одна строка без перевода строки")
        return self._send(line)

    # Inputs

    def read(self):
        """The registers now: {"data": …, "control": …, "status": …, "ns": …}."""
        record = self._send("read")
        return {name: record[name] for name in ("data", "control", "status", "ns")}

    def wait_for(self, line, state, timeout=None):
        """Waits in lptctl until an input line has a level or makes an edge.

        state: 0 or 1 (the level, at once if the line has it) or "rising", "falling", "both".
        timeout: seconds, None for no limit. Returns the monotonic ns of the read that saw it,
        or None when the timeout (or a stop of the run) came first.
        """
        name = _line_name(line)
        if isinstance(state, str):
            if state not in _EDGES:
                raise ValueError(f"wait_for: {state!r} — не фронт (rising, falling, both)")
            text = f"waitedge {name} {state}"
        else:
            text = f"waitfor {name}={_number(state, name)}"
        if timeout is not None:
            text += " " + _microseconds(timeout, "timeout")
        record = self._send(text)
        return None if record.get("timeout") else record.get("edge_ns")

    def edges(self, timeout=None):
        """Iterates over the input edges, lptctl's ``status`` records, in order.

        Every edge since the start that no earlier iteration took, then each as it comes.
        timeout: the iteration ends when no edge comes for that many seconds; None: at the end
        of the run. Needs watch=True.
        """
        if not self._watch:
            raise ValueError("edges: входы записываются только с Port(watch=True)")
        while True:
            with self._cond:
                deadline = None if timeout is None else time.monotonic() + timeout
                while not self._edges and not self._ended:
                    left = None if deadline is None else deadline - time.monotonic()
                    if left is not None and left <= 0:
                        return
                    self._cond.wait(left)
                if not self._edges:
                    return
                edge = self._edges.popleft()
            yield edge

    # What came back

    @property
    def start(self):
        """The run's ``start`` record: the levels and the time at the start."""
        return self._start

    @property
    def last_record(self):
        """The record of this thread's latest call (for code() and pulse(): their onset)."""
        return getattr(self._local, "record", None)

    @property
    def onset_records(self):
        """Whether code() and pulse() return at their onset (else after their width)."""
        return self._onsets

    @property
    def edges_dropped(self):
        """Unread edges dropped because more than ``keep`` were waiting."""
        with self._cond:
            return self._edges_dropped

    def records(self):
        """The newest records of the run (at most ``keep``), oldest first."""
        with self._cond:
            return list(self._records)

    def messages(self):
        """lptctl's newest lines on stderr (at most MESSAGES_KEPT)."""
        with self._cond:
            return list(self._messages)

    # Behind the scenes

    def _onset(self, text):
        if not self._onsets:
            record = self._send(text)
            return record["writes"][0]["ns"] if record["writes"] else record["ns"]
        return self._send(text, until_onset=True)["ns"]

    def _send(self, text, until_onset=False):
        reply = _Reply()
        with self._send_lock:
            if self._closed:
                raise LptctlError("порт уже закрыт (Port.close)", self.returncode)
            self._lines_sent += 1
            number = self._lines_sent
            with self._cond:
                self._replies[number] = reply
            try:
                self._process.stdin.write(text.encode() + b"\n")
                self._process.stdin.flush()
            except OSError:
                lost = True
            else:
                lost = False
        if lost:
            raise self._failure()
        with self._cond:
            self._cond.wait_for(lambda: reply.final is not None or self._ended or
                                (until_onset and reply.onset is not None))
            if reply.final is None and reply.onset is not None and until_onset:
                reply.abandoned = True
                self._local.record = reply.onset
                return reply.onset
            self._replies.pop(number, None)
            record = reply.final
        if record is None:
            raise self._failure()
        if record.get("type") == "error":
            self._refused = True
            raise LptctlError(record.get("error", ""), BAD_USAGE, record)
        self._local.record = record
        return record

    def _read_records(self):
        for raw in self._process.stdout:
            try:
                record = json.loads(raw)
            except ValueError:
                record = {"type": "unparsed", "text": raw.decode("utf-8", "replace").rstrip()}
            with self._cond:
                self._take(record)
                self._cond.notify_all()
        with self._cond:
            self._ended = True
            self._cond.notify_all()

    def _take(self, record):
        self._records.append(record)
        kind = record.get("type")
        if kind == "start" and self._start is None:
            self._start = record
        elif kind == "status":
            if len(self._edges) == self._edges.maxlen:
                self._edges_dropped += 1
            self._edges.append(record)
        reply = self._replies.get(record.get("line"))
        if reply is None:
            return
        if kind == "onset":
            reply.onset = record
        elif kind in ("command", "error"):
            reply.final = record
            if reply.abandoned:
                del self._replies[record["line"]]

    def _read_messages(self):
        for raw in self._process.stderr:
            with self._cond:
                self._messages.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def _stderr_text(self):
        with self._cond:
            return "\n".join(self._messages)

    def _failure(self):
        """lptctl has ended (or is ending): its status and its last words."""
        status = self._process.wait()
        self._stderr_reader.join()
        self.returncode = status
        self._failure_raised = True
        stderr = self._stderr_text()
        if stderr:
            message = stderr
        elif status < 0:
            message = f"lptctl остановлен сигналом {-status}"
        else:
            message = f"lptctl завершился с кодом {status}"
        return LptctlError(message, status, None, stderr)


def _offers_onset_records(program):
    try:
        shown = subprocess.run([program, "run", "--help"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    except OSError as error:
        raise _not_started(program, error) from error
    return b"--onset-records" in shown.stdout


def _not_started(program, error):
    return LptctlError(f"не удалось запустить {program}: {error.strerror or error} "
                       "(путь к lptctl: Port(lptctl=…) или переменная LPTCTL)")
