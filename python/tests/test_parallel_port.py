"""ParallelPort, by LPT number and by address, on the emulated PC."""

from __future__ import annotations

import math

import pytest

import korlix
from conftest import LPT1, LPT2

# Control register values that leave the printer alone: nStrobe released
# (bit 0 clear) and nInit high (bit 2 set); they differ in nAutoFeed and
# nSelectIn, and a deselected printer changes the status lines.
QUIET_CONTROLS = [0x0C, 0x0E, 0x04, 0x06]
ADDRESS_OF = {1: LPT1, 2: LPT2}
OUTPUT_PINS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 16, 17]


@pytest.fixture(params=["LPT1", "0x378"])
def lpt1(request, k):
    """LPT1 as a ParallelPort maker: chosen by number (the component's pin
    operations) or by address (port reads and writes)."""
    return lambda **options: korlix.ParallelPort(1 if request.param == "LPT1" else LPT1, k, **options)


@pytest.fixture
def port(lpt1):
    return lpt1()


class TestPins:
    @pytest.mark.parametrize("lpt", [1, 2], ids=["LPT1 with the printer", "LPT2 with nothing attached"])
    @pytest.mark.parametrize("control", QUIET_CONTROLS, ids=hex)
    @pytest.mark.parametrize("data", [0xA5, 0x5A])
    def test_pins_by_address_read_as_the_component_reads_them(self, k, lpt, control, data):
        by_number = korlix.ParallelPort(lpt, k)
        by_address = korlix.ParallelPort(ADDRESS_OF[lpt], k)
        k.set_port_b(ADDRESS_OF[lpt] + 2, control)
        k.set_port_b(ADDRESS_OF[lpt], data)
        k.lpt_number = lpt
        component = [int(k.get_pin(pin)) for pin in range(1, 18)]
        assert [by_address.readPin(pin) for pin in range(1, 18)] == component
        assert [by_number.readPin(pin) for pin in range(1, 18)] == component
        assert by_number.readData() == by_address.readData() == data

    @pytest.mark.parametrize("pin", [2, 5, 9, 14, 17])
    def test_set_pin_changes_that_output_pin_alone(self, k, port, pin):
        # Seen through the other way of reaching the port. The status pins
        # are the printer's answer (pin 17 deselects it) and are left out.
        other = korlix.ParallelPort(LPT1 if port.address is None else 1, k)
        port.setData(0xA5)
        before = {p: other.readPin(p) for p in OUTPUT_PINS}
        for level in (1 - before[pin], before[pin]):
            port.setPin(pin, level)
            assert {p: other.readPin(p) for p in OUTPUT_PINS} == {**before, pin: level}

    @pytest.mark.parametrize("pin, level, data, control", [(5, 1, 0xAD, 0x0C), (14, 0, 0xA5, 0x0E)],
                             ids=["data pin", "control pin"])
    def test_set_pin_by_number_keeps_the_other_lines_after_another_port_was_selected(
            self, k, pin, level, data, control):
        # Selecting a port empties the component's copy of its registers,
        # from which it writes a pin's register.
        port = korlix.ParallelPort(1, k)
        k.lpt_number = 2
        k.set_port_b(LPT1, 0xA5)
        k.set_port_b(LPT1 + 2, 0x0C)
        port.setPin(pin, level)
        assert k.get_port_b(LPT1) == data
        assert k.get_port_b(LPT1 + 2) & 0x1F == control

    @pytest.mark.parametrize("previous, value", [(0x00, 0x81), (0xA5, 0x5A), (0xFF, 0x00), (0x3C, 0x3C)])
    def test_set_data_puts_the_byte_on_the_data_lines(self, k, port, previous, value):
        k.set_port_b(LPT1, previous)
        port.setData(value)
        assert k.get_port_b(LPT1) == value
        assert port.readData() == value
        assert [port.readPin(pin) for pin in range(2, 10)] == [value >> bit & 1 for bit in range(8)]

    def test_address_with_nothing_behind_it_works_as_its_ports_do(self, k):
        port = korlix.ParallelPort(0xD010, k)  # a PCIe card's address, no card here
        port.setData(0x42)
        assert port.readData() == k.get_port_b(0xD010)
        status = k.get_port_b(0xD011)
        assert port.readPin(11) == (status >> 7 & 1) ^ 1
        port.setPin(14, 0)  # nAutoFeed: control bit 1, inverted

    def test_control_write_by_address_clears_the_direction_bits(self, k, monkeypatch):
        # Bits 5 to 7 read as ones; written back, bit 5 would turn a
        # bidirectional port's data lines into inputs.
        port = korlix.ParallelPort(LPT1, k)
        port.setPin(14, 0)
        seen = []
        original = k.set_port_b

        def spy(address, value):
            seen.append((address, value))
            original(address, value)

        monkeypatch.setattr(k, "set_port_b", spy)
        port.setPin(14, 1)
        assert seen == [(LPT1 + 2, 0x0C)]


class TestPulse:
    def test_data_lines_hold_the_value_during_the_pulse_and_return_after(self, k, lpt1):
        during = []
        port = lpt1(sleep=lambda seconds: during.append((port.readData(), k.get_port_b(LPT1), seconds)))
        port.setData(0x21)
        port.pulse(0x7E, 0.005)
        assert during == [(0x7E, 0x7E, 0.005)]
        assert port.readData() == 0x21

    def test_interrupted_pulse_still_puts_the_lines_back(self, lpt1):
        def interrupted(seconds):
            raise KeyboardInterrupt

        port = lpt1(sleep=interrupted)
        port.setData(0)
        with pytest.raises(KeyboardInterrupt):
            port.pulse(9, 1.0)
        assert port.readData() == 0

    def test_default_pulse_waits_with_time_sleep(self, k, monkeypatch):
        waited = []
        monkeypatch.setattr("time.sleep", waited.append)
        port = korlix.ParallelPort(LPT1, k)
        port.pulse(3, 0.002)
        assert waited == [0.002]


class TestArguments:
    @pytest.mark.parametrize("address", [0, -1, 0x10000, 0xFFFE, 0xFFFF])
    def test_address_outside_the_port_space_is_refused(self, closed_k, address):
        with pytest.raises(ValueError):
            korlix.ParallelPort(address, closed_k)

    OPERATIONS = {
        "status pin set": lambda p: p.setPin(11, 1),
        "nAck set": lambda p: p.setPin(10, 0),
        "nError set": lambda p: p.setPin(15, 0),
        "pin 0": lambda p: p.readPin(0),
        "ground pin": lambda p: p.setPin(18, 1),
        "data above 255": lambda p: p.setData(256),
        "negative data": lambda p: p.setData(-1),
        "pulse value above 255": lambda p: p.pulse(300, 0.001),
        "negative pulse": lambda p: p.pulse(1, -0.001),
        "endless pulse": lambda p: p.pulse(1, math.inf),
        "NaN pulse": lambda p: p.pulse(1, math.nan),
    }

    @pytest.mark.parametrize("case", OPERATIONS)
    def test_bad_argument_raises_value_error_before_touching_a_port(self, closed_k, case):
        # The link is not open: a port access would raise KorlixError instead.
        with pytest.raises(ValueError):
            self.OPERATIONS[case](korlix.ParallelPort(LPT1, closed_k))

    def test_lpt_the_bios_table_lacks_is_named_in_the_error(self, k):
        with pytest.raises(korlix.KorlixError) as raised:
            korlix.ParallelPort(3, k)
        assert raised.value.code == korlix.ERROR_INVALID_PARAMETER
        assert "LPT3" in str(raised.value)


def test_ports_without_a_korlix_share_one_link_and_the_last_closes_it(no_open_link):
    with korlix.ParallelPort(1) as first, korlix.ParallelPort(2) as second:
        shared = first.korlix
        assert second.korlix is shared and shared.active_hw
        # Each port selects its own LPT on the shared component.
        first.setData(3)
        second.setData(4)
        assert (first.readData(), second.readData()) == (3, 4)
        first.close()
        assert shared.active_hw
        with pytest.raises(korlix.KorlixError) as raised:
            first.readData()
        assert raised.value.code == korlix.ERROR_NOT_READY
        assert second.readData() == 4
    assert shared.closed
