"""examples/send_triggers.py: triggers as an experiment sends them."""

from __future__ import annotations

import importlib.util
import os
import subprocess
import sys

import pytest

import korlix
from conftest import LPT1, PACKAGE_ROOT

SCRIPT = PACKAGE_ROOT / "examples" / "send_triggers.py"


def load_script():
    found = importlib.util.spec_from_file_location("send_triggers", SCRIPT)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def run_script(*arguments: str) -> subprocess.CompletedProcess:
    environment = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    environment.pop("KORLIX_PLATFORM", None)
    return subprocess.run([sys.executable, str(SCRIPT), *arguments], capture_output=True, text=True,
                          env=environment, timeout=60)


@pytest.mark.parametrize("mode", ["LPT1", "0x378"])
def test_each_trigger_is_its_code_on_the_data_lines_for_the_pulse_width(k, mode):
    now = [0.0]
    seen = []

    def wait(seconds):
        now[0] += seconds

    def pulse_wait(seconds):
        seen.append(("pulse", port.readData(), k.get_port_b(LPT1), round(now[0], 6), seconds))
        now[0] += seconds

    port = korlix.ParallelPort(1 if mode == "LPT1" else LPT1, k, sleep=pulse_wait)
    port.setData(0x55)  # left over from someone else: triggers start from 0
    reports = []
    sent = load_script().send_triggers(port, [1, 2, 200], width=0.005, interval=0.1, sleep=wait,
                                       clock=lambda: now[0], report=lambda *r: reports.append(r))
    assert sent == 3
    assert seen == [("pulse", code, code, onset, 0.005) for code, onset in [(1, 0.0), (2, 0.1), (200, 0.2)]]
    assert [(number, code, round(onset, 6)) for number, code, onset in reports] == [
        (1, 1, 0.0), (2, 2, 0.1), (3, 200, 0.2)]
    assert port.readData() == 0


def test_script_sends_and_prints_the_triggers_on_the_emulated_pc(library_b):
    run = run_script("--count", "3", "--width", "0", "--interval", "0")
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].startswith("sending 3 triggers on LPT1 (the emulated PC)")
    assert [line.split(" at ")[0] for line in lines[1:4]] == [
        "trigger 1: code 1 (0x01)", "trigger 2: code 2 (0x02)", "trigger 3: code 3 (0x03)"]
    assert lines[-1] == "sent 3 triggers"


@pytest.mark.parametrize("arguments, status, message", [
    (["--port", "378"], 2, "write a port address with its base (0x378 or 378h)"),
    (["--count", "256"], 2, "1 to 255 triggers"),
    (["--width", "10", "--interval", "5"], 2, "longer than --interval"),
    (["--port", "3"], 2, "LPT3"),
    (["--width", "1e20", "--interval", "1e21"], 2, "--width: '1e20': a time here is 0 to 60000 ms"),
    (["--count", "2", "--interval", "1e13"], 2, "--interval: '1e13': a time here is 0 to 86400000 ms"),
    (["--port", "0x300"], 2, "no parallel port was found at 0x300"),
    (["--port", "0x64"], 2, "the keyboard controller"),
], ids=["bare multi-digit port", "too many triggers", "overlapping pulses", "LPT the BIOS lacks",
        "pulse longer than korlix holds", "interval longer than a day", "address with no port",
        "address the system owns"])
def test_script_refuses_what_it_cannot_send(library_b, arguments, status, message):
    run = run_script(*arguments)
    assert run.returncode == status
    assert message in run.stderr
    # Said in a line of its own (after argparse's usage, if it is argparse's), never with a traceback.
    assert "Traceback" not in run.stderr
    assert message in run.stderr.splitlines()[-1]
    assert run.stderr.splitlines()[-1].startswith(("send_triggers: ", "send_triggers.py: error: "))


@pytest.mark.parametrize("text, number", [("1", 1), ("3", 3), ("0x378", 0x378), ("378h", 0x378), ("0xD010", 0xD010)])
def test_port_option_takes_lpt_numbers_and_addresses_with_their_base(text, number):
    assert load_script().parse_port(text) == number
