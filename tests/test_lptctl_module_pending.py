"""The lptctl Python module over `--port sim` with what `lptctl run` gained for it: `run
--onset-records` (an `onset` record at the first edge of each code and pulse), the run lines
`waitfor` and `waitedge`, and a `status` record for every input change, also one seen by a
command's own read. In CTest beside test_lptctl_module.py.

Run with Debian's python3:
LPTCTL=build/lptctl PYTHONPATH=python /usr/bin/python3 tests/test_lptctl_module_pending.py
"""

import faulthandler
import unittest

import lptctl

HANG_GUARD_S = 120
# Far longer than a call may take to come back, so a call that waited for it cannot pass.
LONG_WIDTH_S = 60


def open_port(case, **options):
    port = lptctl.Port("sim", onset_records=True, **options)
    case.addCleanup(close_quietly, port)
    return port


def close_quietly(port):
    try:
        port.close(stop=True)
    except lptctl.LptctlError:
        pass


def records_of_line(port, line):
    return [r for r in port.records() if r.get("line") == line]


class Onsets(unittest.TestCase):
    def test_offered_onsets_are_found_by_themselves(self):
        with lptctl.Port("sim") as port:
            self.assertTrue(port.onset_records)

    def test_code_and_pulse_return_at_their_onset_before_their_width(self):
        rows = [
            ("code", lambda p: p.code(5, LONG_WIDTH_S), "data", 5),
            ("pulse", lambda p: p.pulse("Data2", LONG_WIDTH_S), "data", 4),
        ]
        for name, act, register, value in rows:
            with self.subTest(name):
                port = open_port(self)
                onset = act(port)
                # Its own record comes only when the width is over.
                kinds = [r["type"] for r in records_of_line(port, 1)]
                self.assertEqual(kinds, ["onset"])
                port.close(stop=True)
                onset_record, command = records_of_line(port, 1)
                self.assertEqual(onset, onset_record["ns"])
                self.assertEqual(onset, command["writes"][0]["ns"])
                self.assertEqual(command["writes"][0][register], value)
                self.assertTrue(command["stopped"])

    def test_codes_one_after_another_each_give_their_onset(self):
        port = open_port(self)
        onsets = [port.code(value, 0.002) for value in (1, 2, 3)]
        port.read()
        commands = [r for r in port.records() if r["type"] == "command"][:3]
        self.assertEqual(onsets, [c["writes"][0]["ns"] for c in commands])
        self.assertEqual(onsets, sorted(onsets))

    def test_many_codes_never_read_finish(self):
        port = open_port(self)
        for i in range(2000):
            port.code(i & 0xFF, 0.000_01)
        port.close()
        self.assertEqual(port.returncode, 0)
        self.assertEqual(len([r for r in port.records() if r["type"] == "onset"]), 2000)

    def test_a_refused_code_raises_instead_of_waiting_for_an_onset(self):
        port = open_port(self)
        with self.assertRaises(lptctl.LptctlError) as raised:
            port.code(300, 0.001)
        self.assertEqual(raised.exception.status, 2)
        self.assertIn("255", raised.exception.message)


class Waits(unittest.TestCase):
    def test_a_level_already_there_is_seen_at_once(self):
        for line in ("Status3", "pin10"):
            with self.subTest(line=line):
                port = open_port(self)
                written = port.set(Data3=1)["writes"][0]["ns"]
                seen = port.wait_for(line, 1, timeout=HANG_GUARD_S)
                self.assertIsInstance(seen, int)
                self.assertGreaterEqual(seen, written)
                record = port.last_record
                self.assertEqual(record["edge_ns"], seen)
                self.assertFalse(record["timeout"])
                self.assertIn(record["by"], ("poll", "irq"))
                self.assertGreaterEqual(record["since_write_ns"], 0)

    def test_a_wait_without_a_limit_returns_when_the_level_is_there(self):
        port = open_port(self)
        port.set_data(0)
        self.assertIsInstance(port.wait_for("Status3", 0), int)

    def test_a_timeout_gives_none_and_the_run_goes_on(self):
        rows = [
            ("level never reached", "Status3", 1),
            ("no rising edge", "Status3", "rising"),
            ("no edge at all", "Status0", "both"),
        ]
        port = open_port(self)
        for name, line, state in rows:
            with self.subTest(name):
                self.assertIsNone(port.wait_for(line, state, timeout=0.05))
                record = port.last_record
                self.assertTrue(record["timeout"])
                self.assertEqual(port.set_data(0)["type"], "command")

    def test_an_output_line_cannot_be_waited_for(self):
        port = open_port(self)
        with self.assertRaises(lptctl.LptctlError) as raised:
            port.wait_for("Data0", 1, timeout=0.01)
        self.assertEqual(raised.exception.status, 2)


class EveryEdge(unittest.TestCase):
    def test_edges_made_by_commands_come_through_the_iterator(self):
        port = open_port(self)
        port.set_data(1)
        port.set_data(0)
        edges = port.edges(timeout=HANG_GUARD_S)
        rose, fell = next(edges), next(edges)
        self.assertEqual((rose["rose"], rose["fell"]), (["Status0"], []))
        self.assertEqual((fell["rose"], fell["fell"]), ([], ["Status0"]))

    def test_every_record_says_when_its_line_was_read(self):
        port = open_port(self)
        port.set_data(1)
        port.code(2, 0.001)
        port.read()
        lines = [r for r in port.records() if "line" in r]
        self.assertEqual(len(lines), 4)  # three commands and the code's onset
        self.assertTrue(all(isinstance(r["read_ns"], int) for r in lines))


if __name__ == "__main__":
    faulthandler.dump_traceback_later(HANG_GUARD_S, exit=True)
    unittest.main()
