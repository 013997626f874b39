#!/usr/bin/env python3
"""Sends numbered triggers on a parallel port, the way an EEG or MEG
experiment marks its events: trigger codes 1 to N, each a pulse of a few
milliseconds on the data lines (pins 2 to 9), one every interval, the lines
resting at 0 in between.

    send_triggers.py                                  # 10 triggers on LPT1: 5 ms, every 500 ms
    send_triggers.py --port 0xD010 --count 20 --width 2 --interval 250

--port is an LPT number (1 to 3, as the BIOS lists the ports) or a base
address written with its base: 0x378 or 378h (a PCIe card's, such as 0xD010,
is in the device manager or `lspci -v`).

It runs on korlix's emulated PC unless KORLIX_PLATFORM=host is set: then on
this machine's own ports (as root, or with CAP_SYS_RAWIO).

Exit status: 0 once every trigger was sent; 2 for an argument refused, or
a port korlix refuses or fails to drive (a line on stderr says why); 130
when interrupted.
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from typing import Callable, Iterable, Optional

try:
    import korlix
except ImportError:
    # Run from the source tree: the package lies beside this directory.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
    import korlix


def parse_port(text: str) -> int:
    """An LPT number or an address, written as korlix writes ports: hex with
    0x or a trailing h; a single digit may go bare. A bare number of more
    digits is refused: 378 could mean 0x378 or decimal 378."""
    value = text.strip().lower()
    try:
        if value.startswith("0x"):
            number = int(value[2:], 16)
        elif value.endswith("h") and len(value) > 1:
            number = int(value[:-1], 16)
        elif len(value) == 1 and value.isdigit():
            number = int(value)
        elif value.isdigit():
            raise argparse.ArgumentTypeError(
                f"{text!r}: write a port address with its base (0x{value} or {value}h), "
                f"or an LPT number 1 to 3")
        else:
            raise ValueError
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is neither an LPT number nor a port address") from None
    if not 1 <= number <= 0xFFFD:
        raise argparse.ArgumentTypeError(f"{text!r}: an LPT number is 1 to 3, an address 0x4 to 0xFFFD")
    return number


# The longest pulse korlix holds, and the longest wait between triggers
# taken (a day: longer ones are typing mistakes, and the clock's sleep has
# its limits).
MAX_WIDTH_MS = korlix.MAX_PULSE_SECONDS * 1000
MAX_INTERVAL_MS = 24 * 3600 * 1000.0


def milliseconds(high: float) -> Callable[[str], float]:
    """An option's type: a number of milliseconds from 0 to high."""
    def parse(text: str) -> float:
        try:
            value = float(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not a number of milliseconds") from None
        if not 0 <= value <= high:
            raise argparse.ArgumentTypeError(f"{text!r}: a time here is 0 to {high:.0f} ms")
        return value
    return parse


def one_line(error: BaseException) -> str:
    return " ".join(str(error).split())


def send_triggers(port: korlix.ParallelPort, codes: Iterable[int], width: float, interval: float, *,
                  sleep: Callable[[float], None] = time.sleep,
                  clock: Callable[[], float] = time.perf_counter,
                  report: Optional[Callable[[int, int, float], None]] = None) -> int:
    """Pulses each code for width seconds, onsets interval seconds apart
    (kept to the schedule, so that a slow pulse does not delay the rest).
    Returns how many were sent."""
    port.setData(0)
    start = clock()
    sent = 0
    for number, code in enumerate(codes, 1):
        wait = start + (number - 1) * interval - clock()
        if wait > 0:
            sleep(wait)
        onset = clock() - start
        port.pulse(code, width)
        sent += 1
        if report is not None:
            report(number, code, onset)
    return sent


def main(argv: Optional[list] = None) -> int:
    parser = argparse.ArgumentParser(
        description="Send numbered triggers (codes 1 to N) as pulses on a parallel port's data lines.")
    parser.add_argument("--port", type=parse_port, default=1,
                        help="LPT number (1 to 3) or base address (0x378, 0xD010); default 1")
    parser.add_argument("--count", type=int, default=10, help="number of triggers, 1 to 255 (default 10)")
    parser.add_argument("--width", type=milliseconds(MAX_WIDTH_MS), default=5.0,
                        help=f"pulse width in ms, 0 to {MAX_WIDTH_MS:.0f} (default 5)")
    parser.add_argument("--interval", type=milliseconds(MAX_INTERVAL_MS), default=500.0,
                        help="time from one trigger's onset to the next in ms, up to a day (default 500)")
    options = parser.parse_args(argv)
    if not 1 <= options.count <= 255:
        parser.error("--count: trigger codes are 1 to 255, so 1 to 255 triggers")
    if options.width > options.interval:
        parser.error("--width is longer than --interval: the pulses would run into each other")

    platform = "this machine's ports" if os.environ.get("KORLIX_PLATFORM") == "host" else "the emulated PC"
    try:
        with korlix.ParallelPort(options.port) as port:
            where = f"LPT{port.lpt_number}" if port.lpt_number else f"port 0x{port.address:X}"
            print(f"sending {options.count} triggers on {where} ({platform}): "
                  f"{options.width:g} ms pulses every {options.interval:g} ms", flush=True)

            def report(number: int, code: int, onset: float) -> None:
                print(f"trigger {number}: code {code} (0x{code:02X}) at {onset * 1000:.1f} ms", flush=True)

            sent = send_triggers(port, range(1, options.count + 1), options.width / 1000,
                                 options.interval / 1000, report=report)
    except (korlix.KorlixError, ValueError) as error:
        # A port korlix refuses (not found, the system's, not in the BIOS
        # table) or cannot drive: said in one line, with argparse's status.
        print(f"send_triggers: {one_line(error)}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("send_triggers: stopped", file=sys.stderr)
        return 130
    print(f"sent {sent} triggers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
