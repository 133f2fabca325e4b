"""The lptctl Python module over `lptctl --port sim run` (the demo's loopback plug: Data0…Data4
drive Status0…Status4).

Run with Debian's python3:
LPTCTL=build/lptctl PYTHONPATH=python /usr/bin/python3 tests/test_lptctl_module.py
"""

import decimal
import faulthandler
import fractions
import json
import os
import signal
import stat
import tempfile
import threading
import unittest

import lptctl

# A hang is a failure: the traceback of every thread, then the end.
HANG_GUARD_S = 120


def open_port(case, **options):
    port = lptctl.Port("sim", **options)
    case.addCleanup(close_quietly, port)
    return port


def close_quietly(port):
    try:
        port.close(stop=True)
    except lptctl.LptctlError:
        pass


def records_of(port, kind):
    return [r for r in port.records() if r["type"] == kind]


def command_records(port):
    return records_of(port, "command")


class Outputs(unittest.TestCase):
    def test_writes_reach_the_port_and_the_plug(self):
        # (what is done, data, control, status afterwards)
        rows = [
            ("data", lambda p: p.set_data(0b10101), 21, 0, 21),
            ("data, high lines not looped", lambda p: p.set_data(0xE0), 0xE0, 0, 0),
            ("control", lambda p: p.set_control(5), 0, 5, 0),
            ("lines", lambda p: p.set(Data3=1, Control0=1), 8, 1, 8),
            ("lines keep the rest", lambda p: (p.set_data(1), p.set(Data3=True)), 9, 0, 9),
            ("line back low", lambda p: (p.set_data(0xFF), p.set(Data0=0)), 0xFE, 0, 30),
        ]
        for name, act, data, control, status in rows:
            with self.subTest(name):
                port = open_port(self)
                act(port)
                state = port.read()
                self.assertEqual((state["data"], state["control"], state["status"]),
                                 (data, control, status))

    def test_a_set_returns_its_record_with_the_write(self):
        port = open_port(self)
        record = port.set_data(7)
        self.assertEqual(record["type"], "command")
        self.assertEqual(record["command"], "data 7")
        self.assertEqual(record["writes"][0]["data"], 7)
        self.assertIsInstance(record["writes"][0]["ns"], int)
        self.assertGreater(record["writes"][0]["ns"], port.start["ns"])

    def test_the_last_record_is_the_calling_threads(self):
        port = open_port(self)
        record = port.set_data(7)
        self.assertIs(port.last_record, record)
        elsewhere = {}
        other = threading.Thread(target=lambda: elsewhere.update(before=port.last_record,
                                                                 own=port.set_control(2)))
        other.start()
        other.join(HANG_GUARD_S)
        self.assertIsNone(elsewhere["before"])
        self.assertIs(port.last_record, record)
        self.assertEqual(elsewhere["own"]["command"], "control 2")

    def test_code_and_pulse_return_their_onset_and_put_the_line_back(self):
        port = open_port(self)
        port.set_data(0x40)
        onset = port.code(5, 0.003)
        pulse_onset = port.pulse("Control1", 0.002)
        after = port.read()
        self.assertEqual((after["data"], after["control"]), (0x40, 0))
        code, pulse = command_records(port)[-3:-1]
        self.assertEqual(code["command"], "code 5 3000us")
        self.assertEqual([w["data"] for w in code["writes"]], [5, 0x40])
        self.assertEqual(onset, code["writes"][0]["ns"])
        self.assertGreaterEqual(code["writes"][1]["ns"] - onset, 3_000_000)
        self.assertEqual([w["control"] for w in pulse["writes"]], [2, 0])
        self.assertEqual(pulse_onset, pulse["writes"][0]["ns"])

    def test_seconds_become_whole_microseconds(self):
        rows = [
            (0.0015, "1500us"),
            (1, "1000000us"),
            (2e-3, "2000us"),
            (0.000_000_7, "1us"),
            (decimal.Decimal("0.0000025"), "2us"),  # to the nearest, a half to the even one
            (fractions.Fraction(1, 3000), "333us"),
            (0.012345678, "12346us"),
        ]
        port = open_port(self)
        for seconds, word in rows:
            with self.subTest(seconds=seconds):
                port.code(1, seconds)
                port.read()
                self.assertEqual(command_records(port)[-2]["command"], f"code 1 {word}")

    def test_restore_puts_the_start_levels_back_at_the_end(self):
        for restore in (True, False):
            with self.subTest(restore=restore):
                with lptctl.Port("sim", restore=restore) as port:
                    port.set_data(0x33)
                    port.set_control(9)
                self.assertEqual(port.returncode, 0)
                restores = records_of(port, "restore")
                self.assertEqual(command_records(port)[-1]["command"], "control 9")
                if restore:
                    self.assertEqual([(r["data"], r["control"]) for r in restores], [(0, 0)])
                else:
                    self.assertEqual(restores, [])


class Inputs(unittest.TestCase):
    def test_read_gives_the_registers_by_name(self):
        port = open_port(self)
        port.set(Data1=1, Data4=1, Control3=1)
        state = port.read()
        self.assertEqual({k: state[k] for k in ("data", "control", "status")},
                         {"data": 18, "control": 8, "status": 18})
        self.assertIsInstance(state["ns"], int)

    def test_an_input_edge_comes_through_the_iterator(self):
        port = open_port(self, interval=0.0002)
        onset = port.code(1, 0.1)  # back at the onset: the code's own record comes later
        edge = next(port.edges(timeout=HANG_GUARD_S))
        self.assertEqual(edge["type"], "status")
        self.assertIn("Status0", edge["rose"])
        self.assertGreaterEqual(edge["ns"], onset)

    def test_edges_end_with_their_timeout_and_with_the_run(self):
        port = open_port(self)
        self.assertEqual(list(port.edges(timeout=0.05)), [])
        port.close()
        self.assertEqual(list(port.edges()), [])

    def test_without_watch_there_are_no_edges(self):
        port = open_port(self, watch=False)
        port.code(1, 0.01)
        port.read()
        with self.assertRaises(ValueError):
            next(port.edges(timeout=0))
        self.assertNotIn("status", [r["type"] for r in port.records()])


class Errors(unittest.TestCase):
    def test_a_refused_line_raises_lptctls_reason_and_the_run_goes_on(self):
        rows = [
            ("data over 255", lambda p: p.set_data(300), "255"),
            ("control over 15", lambda p: p.set_control(16), "15"),
            ("no such line", lambda p: p.set(Data9=1), "Data9"),
            ("level not 0 or 1", lambda p: p.set(Data0=2), "2"),
            ("an input pulsed", lambda p: p.pulse("Status0", 0.001), "Status0"),
            ("zero width", lambda p: p.code(5, 0), "0us"),
            ("negative width", lambda p: p.code(5, -0.001), "-1000us"),
            ("not a command", lambda p: p.command("strobe 1"), "strobe"),
        ]
        port = open_port(self)
        for name, act, named in rows:
            with self.subTest(name):
                with self.assertRaises(lptctl.LptctlError) as raised:
                    act(port)
                error = raised.exception
                self.assertEqual(error.status, 2)
                self.assertEqual(error.record["type"], "error")
                self.assertEqual(str(error), error.record["error"])
                self.assertIn(named, error.message)
                self.assertRegex(error.message, "[а-я]")
                self.assertEqual(port.set_data(3)["data"], 3)
        port.close()  # exit status 2 after refused lines: already raised, not again
        self.assertEqual(port.returncode, 2)

    def test_what_cannot_be_a_line_is_refused_before_lptctl(self):
        rows = [
            ("name with a space", lambda p: p.set(**{"Data0=1 data": 1}), ValueError),
            ("no line at all", lambda p: p.set(), ValueError),
            ("two lines in one", lambda p: p.command("data 1\ndata 2"), ValueError),
            ("edge unknown", lambda p: p.wait_for("Status3", "up"), ValueError),
            ("width a text", lambda p: p.code(1, "5ms"), TypeError),
            ("width not finite", lambda p: p.code(1, float("nan")), ValueError),
            ("value a float", lambda p: p.set_data(1.5), TypeError),
            ("line not a name", lambda p: p.pulse("Data0 1s\ndata", 0.001), ValueError),
        ]
        port = open_port(self)
        for name, act, kind in rows:
            with self.subTest(name):
                with self.assertRaises(kind):
                    act(port)
        # Nothing was sent: the next line is the first of the run.
        self.assertEqual(port.set_data(1)["line"], 1)

    def test_a_bad_option_ends_the_start_with_lptctls_message(self):
        with self.assertRaises(lptctl.LptctlError) as raised:
            lptctl.Port("sim", args=["--interval", "soon"])
        self.assertEqual(raised.exception.status, 2)
        self.assertIn("--interval", raised.exception.message)
        self.assertIn("soon", raised.exception.stderr)

    def test_a_missing_program_is_named(self):
        with self.assertRaises(lptctl.LptctlError) as raised:
            lptctl.Port("sim", lptctl="/nonexistent/lptctl")
        self.assertIsNone(raised.exception.status)
        self.assertIn("/nonexistent/lptctl", raised.exception.message)

    def test_lptctl_ending_wakes_a_waiting_call(self):
        # lptctl killed one second in, during a wait of a minute.
        with tempfile.TemporaryDirectory() as scratch:
            wrapper = os.path.join(scratch, "lptctl")
            with open(wrapper, "w") as script:
                script.write(f'#!/bin/sh\nexec timeout -s KILL 1 "{lptctl_program()}" "$@"\n')
            os.chmod(wrapper, stat.S_IRWXU)
            port = open_port(self, lptctl=wrapper)
            with self.assertRaises(lptctl.LptctlError) as raised:
                port.command("wait 60s")
            killed = (-signal.SIGKILL, 128 + signal.SIGKILL)  # timeout kills its group, or says so
            self.assertIn(raised.exception.status, killed)
            with self.assertRaises(lptctl.LptctlError):
                port.set_data(1)
            port.close()  # its end was raised already
            self.assertIn(port.returncode, killed)

    def test_a_stop_ends_a_running_wait_and_restores(self):
        port = lptctl.Port("sim")
        port.set_data(0x15)
        outcome = {}

        def wait_long():
            try:
                outcome["record"] = port.command("wait 60s")
            except lptctl.LptctlError as error:  # the stop came before lptctl read the line
                outcome["error"] = error

        waiting = threading.Thread(target=wait_long)
        waiting.start()
        port.close(stop=True)
        waiting.join(HANG_GUARD_S)
        self.assertFalse(waiting.is_alive())
        self.assertEqual(port.returncode, 0)
        if "record" in outcome:
            self.assertTrue(outcome["record"]["stopped"])
        self.assertEqual([r["data"] for r in records_of(port, "restore")], [0])

    def test_leaving_on_an_error_stops_the_run_and_keeps_the_error(self):
        with self.assertRaises(KeyError):
            with lptctl.Port("sim") as port:
                port.set_data(0x0F)
                raise KeyError("the experiment's own")
        self.assertEqual(port.returncode, 0)
        self.assertEqual(len(records_of(port, "restore")), 1)
        with self.assertRaises(lptctl.LptctlError):
            port.set_data(1)


class NeverRead(unittest.TestCase):
    """A caller that never asks for records: lptctl's output is drained all the same."""

    def test_many_sets_without_reading_finish(self):
        calls = 2000
        port = open_port(self, keep=lptctl.RECORDS_KEPT)
        for i in range(calls):
            port.set_data(i & 0xFF)
        port.close()
        records = port.records()
        self.assertEqual(port.returncode, 0)
        self.assertEqual(len(command_records(port)), calls)
        pipe_buffer = 64 * 1024
        self.assertGreater(sum(len(json.dumps(r)) for r in records), 4 * pipe_buffer)

    def test_the_records_kept_are_the_newest_and_bounded(self):
        port = open_port(self, keep=100)
        for i in range(2000):
            port.set_data(i & 0xFF)
        records = port.records()
        self.assertEqual(len(records), 100)
        # The status records that the sets' own reads give come in between.
        lines = [r["line"] for r in records if "line" in r]
        self.assertEqual(lines, list(range(lines[0], 2001)))
        self.assertGreaterEqual(lines[0], 1901)

    def test_unread_edges_are_bounded_and_their_loss_counted(self):
        kept = 20
        port = open_port(self, keep=kept, interval=0.0002)
        for _ in range(200):
            port.code(1, 0.003)
        port.read()
        self.assertGreater(port.edges_dropped, 0)
        edges = list(port.edges(timeout=0))
        self.assertEqual(len(edges), kept)
        self.assertEqual(edges, sorted(edges, key=lambda e: e["ns"]))


def lptctl_program():
    return os.environ.get("LPTCTL", "lptctl")


if __name__ == "__main__":
    faulthandler.dump_traceback_later(HANG_GUARD_S, exit=True)
    unittest.main()
