"""ParallelPort, by LPT number and by address, on the emulated PC."""

from __future__ import annotations

import math
from decimal import Decimal
from fractions import Fraction

import pytest

import korlix
from korlix import _parallel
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
        port = korlix.ParallelPort(0xD010, k, force=True)  # a PCIe card's address, no card here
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
    @pytest.mark.parametrize("rest", [None, 0x21], ids=["to zero", "to the rest given"])
    def test_data_lines_hold_the_value_during_the_pulse_and_rest_after(self, k, lpt1, rest):
        during = []
        port = lpt1(sleep=lambda seconds: during.append((port.readData(), k.get_port_b(LPT1), seconds)))
        port.setData(0x21)
        held = port.pulse(0x7E, 0.005) if rest is None else port.pulse(0x7E, 0.005, rest)
        assert during == [(0x7E, 0x7E, 0.005)]
        assert port.readData() == (rest or 0)
        assert held >= 0

    def test_interrupted_pulse_still_puts_the_lines_back(self, lpt1):
        def interrupted(seconds):
            raise KeyboardInterrupt

        port = lpt1(sleep=interrupted)
        port.setData(0)
        with pytest.raises(KeyboardInterrupt):
            port.pulse(9, 1.0)
        assert port.readData() == 0

    @pytest.mark.parametrize("address", [1, LPT2], ids=["LPT1", "LPT2 by address"])
    def test_default_pulse_is_held_by_the_library_and_says_its_width(self, k, monkeypatch, address):
        # A short width is polled on a monotonic counter, never slept.
        waited = []
        monkeypatch.setattr("time.sleep", waited.append)
        port = korlix.ParallelPort(address, k)
        port.setData(0x40)
        held = port.pulse(0x55, 0.002)
        assert waited == []
        assert 0.002 <= held < 0.1
        assert port.readData() == 0
        assert port.pulse(0x55, 0.0, rest=0x0F) >= 0.0
        assert port.readData() == 0x0F

    WIDTHS = {
        "a string": ("0.001", TypeError),
        "a bool": (True, TypeError),
        "None": (None, TypeError),
        "too long": (1e20, ValueError),
        "too long for a float": (10 ** 400, ValueError),
        "over a minute": (61, ValueError),
    }

    @pytest.mark.parametrize("width", [0, 0.001, Fraction(1, 1000), Decimal("0.001")], ids=repr)
    def test_a_width_is_any_real_number_of_seconds(self, k, width):
        assert korlix.ParallelPort(1, k).pulse(1, width) >= float(width)

    @pytest.mark.parametrize("case", WIDTHS)
    def test_a_width_is_a_number_of_seconds_up_to_a_minute(self, k, case):
        width, error = self.WIDTHS[case]
        port = korlix.ParallelPort(1, k)
        port.setData(0)
        with pytest.raises(error):
            port.pulse(1, width)
        assert port.readData() == 0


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
        "pulse beyond any float": lambda p: p.pulse(1, 10 ** 400),
        "pulse rest above 255": lambda p: p.pulse(1, 0.001, 256),
        "level 2": lambda p: p.setPin(2, 2),
        "negative level": lambda p: p.setPin(2, -1),
    }

    @pytest.mark.parametrize("case", OPERATIONS)
    def test_bad_argument_raises_value_error_before_touching_a_port(self, closed_k, case):
        # The link is not open: a port access would raise KorlixError instead.
        with pytest.raises(ValueError):
            self.OPERATIONS[case](korlix.ParallelPort(LPT1, closed_k))

    WRONG_TYPES = {
        "bool data": lambda p: p.setData(True),
        "float data": lambda p: p.setData(1.0),
        "bool pin": lambda p: p.readPin(True),
        "no level": lambda p: p.setPin(2, None),
        "str level": lambda p: p.setPin(2, "no"),
        "bool width": lambda p: p.pulse(1, True),
        "str width": lambda p: p.pulse(1, "0.001"),
        "bool rest": lambda p: p.pulse(1, 0.001, True),
    }

    @pytest.mark.parametrize("case", WRONG_TYPES)
    def test_wrong_argument_type_raises_type_error_before_touching_a_port(self, closed_k, case):
        with pytest.raises(TypeError):
            self.WRONG_TYPES[case](korlix.ParallelPort(LPT1, closed_k))

    @pytest.mark.parametrize("options", [{"force": "no"}, {"force": None}, {"sleep": 0.005}, {"korlix": LPT2}],
                             ids=["str force", "no force", "a number to sleep with", "an address as the Korlix"])
    def test_wrong_option_type_is_refused_when_the_port_is_made(self, closed_k, options):
        with pytest.raises(TypeError):
            korlix.ParallelPort(0xD010, **{"korlix": closed_k, **options})

    def test_lpt_the_bios_table_lacks_is_named_in_the_error(self, k):
        with pytest.raises(korlix.KorlixError) as raised:
            korlix.ParallelPort(3, k)
        assert raised.value.code == korlix.ERROR_INVALID_PARAMETER
        assert "LPT3" in str(raised.value)


class TestAddresses:
    @pytest.mark.parametrize("address, base", [
        (1, LPT1), ("LPT1", LPT1), ("lpt2", LPT2), (LPT1, LPT1), ("0x378", LPT1), ("378h", LPT1),
        (" 0x278 ", LPT2), ("278H", LPT2),
    ])
    def test_the_forms_people_type_reach_the_port(self, k, address, base):
        port = korlix.ParallelPort(address, k)
        port.setData(0x3C)
        assert k.get_port_b(base) == 0x3C

    @pytest.mark.parametrize("address, words", [
        (0x64, "keyboard controller"), (5, "DMA"), (0x71, "CMOS"), (0xCF8, "PCI configuration"),
        ("0x1F0", "ATA"),
    ])
    def test_an_address_the_system_owns_is_refused_even_with_force(self, closed_k, address, words):
        for force in (False, True):
            with pytest.raises(ValueError, match=words):
                korlix.ParallelPort(address, closed_k, force=force)

    def test_an_address_with_no_port_found_is_refused_with_the_ports_found(self, k):
        with pytest.raises(ValueError) as raised:
            korlix.ParallelPort(0x300, k)
        assert "no parallel port was found at 0x300" in str(raised.value)
        assert "0x378 (LPT1, the BIOS's LPT table), 0x278 (LPT2, the BIOS's LPT table)" in str(raised.value)
        korlix.ParallelPort(0x300, k, force=True).setData(1)

    def test_a_decimal_378_asks_whether_0x378_was_meant(self, k):
        with pytest.raises(ValueError, match=r"did you mean 0x378\?"):
            korlix.ParallelPort(378, k)

    @pytest.mark.parametrize("address, words", [
        ("378", "0x378 or 378h"), ("LPT4", "out of range"), ("printer", "neither"), ("0xZZ", "in hex"),
        ("0xFFFE", "registers"), ("0x-378", "in hex"), ("0x 378", "in hex"), ("lpt\u0661", "neither"),
        ("/dev/parport-1", "neither"), ("LPT12", "out of range"),
    ])
    def test_a_text_that_names_no_port_is_refused(self, closed_k, address, words):
        with pytest.raises(ValueError, match=words):
            korlix.ParallelPort(address, closed_k)

    def test_a_parport_the_driver_did_not_find_is_refused(self, k):
        with pytest.raises(ValueError, match="parport0"):
            korlix.ParallelPort("/dev/parport0", k)

    def test_an_address_on_a_closed_link_is_checked_at_its_first_use(self, closed_k):
        port = korlix.ParallelPort(0x300, closed_k)
        with pytest.raises(korlix.KorlixError):
            port.setData(1)


def test_the_ports_found_are_listed_with_where_they_were_found(no_open_link, library_b):
    ports = korlix.parallel_ports()
    assert [str(port) for port in ports] == ["0x378 (LPT1, the BIOS's LPT table)",
                                             "0x278 (LPT2, the BIOS's LPT table)"]
    assert ports[0].found_in == korlix.FOUND_IN_FIRMWARE_TABLE and ports[0].extended is None


def test_ports_without_a_korlix_share_one_link_and_the_last_closes_it(no_open_link, library_b):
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


def test_the_last_port_closes_the_shared_link_before_another_port_can_take_it(
        no_open_link, library_b, monkeypatch):
    # The driver takes one link: a port opened by another thread while the
    # old link is still closing would be refused.
    port = korlix.ParallelPort(1)
    shared = port.korlix
    close = shared.close
    another_could_start = []

    def closing():
        free = _parallel._shared_lock.acquire(blocking=False)
        if free:
            _parallel._shared_lock.release()
        another_could_start.append(free)
        close()

    monkeypatch.setattr(shared, "close", closing)
    port.close()
    assert another_could_start == [False]
    assert shared.closed
