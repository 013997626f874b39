"""Korlix, the component, on the emulated PC."""

from __future__ import annotations

import dataclasses
from decimal import Decimal

import pytest

import korlix
from korlix import _library
from conftest import CMOS_DATA, CMOS_INDEX, FIFO, LPT1


@pytest.fixture(params=[True, False], ids=["through the driver", "own port instructions"])
def access(request, k):
    """Both roads to a port: driver requests and the process's own IN/OUT."""
    k.hard_access = request.param
    assert k.hard_access is request.param
    return k


class TestPorts:
    @pytest.mark.parametrize("width, value", [("b", 0xA5), ("w", 0xBEEF), ("l", 0x12345678)])
    def test_fifo_card_echoes_each_width(self, access, width, value):
        getattr(access, f"set_port_{width}")(FIFO, value)
        assert getattr(access, f"get_port_{width}")(FIFO) == value

    def test_cmos_ram_keeps_a_byte_written_through_its_index_port(self, access):
        # 0x40 is plain battery-backed RAM, not a clock register.
        for byte in (0x5A, 0xC3):
            access.set_port_b(CMOS_INDEX, 0x40)
            access.set_port_b(CMOS_DATA, byte)
            access.set_port_b(CMOS_INDEX, 0x40)
            assert access.get_port_b(CMOS_DATA) == byte

    def test_runs_of_bytes_and_words_come_back_through_one_port(self, access):
        sent = bytes(range(256)) + b"through one port"
        access.write_port_fifo(FIFO, sent)
        assert access.read_port_fifo(FIFO, len(sent)) == sent
        access.write_port_fifo(FIFO, bytearray(b"xy"))
        assert access.read_port_fifo(FIFO, 2) == b"xy"
        words = [0x0102, 0xFFFF, 0x0000, 0xBEEF]
        access.write_port_wfifo(FIFO, words)
        assert access.read_port_wfifo(FIFO, len(words)) == words
        assert access.read_port_fifo(FIFO, 0) == b""
        assert access.read_port_wfifo(FIFO, 0) == []

    def test_command_list_comes_back_with_status_flags_and_values_read(self, k):
        results = k.port_control([
            korlix.PortCommand(korlix.PC_WRITE, 0x42, FIFO),
            (korlix.PC_READ, 0, FIFO),
            (0x0E, 0, FIFO),  # no such command
        ])
        assert [r.command for r in results] == [korlix.PC_WRITE | korlix.PC_DONE,
                                                korlix.PC_READ | korlix.PC_DONE, results[2].command]
        assert results[1].value == 0x42 and results[1].done and results[1].code == korlix.PC_READ
        assert results[2].invalid and not results[2].done
        assert all(r.port == FIFO for r in results)
        assert k.port_control([]) == []


class TestPrinting:
    def print_text(self, k, text: bytes) -> None:
        # The strobe writes the control register from the component's copy
        # of it: read a control pin first so the copy holds the port's bits.
        k.get_pin(1)
        for byte in text:
            self.wait_while_busy(k)
            k.set_port_b(LPT1, byte)
            k.lpt_strobe()
        self.wait_while_busy(k)

    @staticmethod
    def wait_while_busy(k) -> None:
        for _ in range(100000):
            if not k.get_lpt_busy():
                return
        pytest.fail("the printer stayed busy")

    def test_idle_printer_is_ready_selected_and_has_paper(self, k):
        assert k.lpt_number == 1
        assert (k.get_lpt_busy(), k.get_lpt_paper_end(), k.get_lpt_error()) == (False, False, False)
        assert k.get_lpt_slct() is False  # True would mean the select line is low: offline

    def test_text_sent_with_the_handshake_is_what_the_printer_printed(self, k):
        before = k.printer_output()
        self.print_text(k, b"Hello from Python\r\n")
        assert k.printer_output() == before + b"Hello from Python\r\n"

    def test_the_waveform_shows_one_strobe_per_byte_printed(self, k, tmp_path):
        waveform = tmp_path / "lpt1.vcd"
        k.record_waveform(waveform)
        with pytest.raises(korlix.KorlixError) as refused:
            k.record_waveform(tmp_path / "again.vcd")  # one recording at a time
        assert refused.value.code == 170
        self.print_text(k, b"trigger")
        k.stop_waveform()
        text = waveform.read_text()
        strobe = next(line.split()[3] for line in text.splitlines()
                      if line.startswith("$var") and line.split()[4] == "nSTROBE")
        assert text.splitlines().count("0" + strobe) == len(b"trigger")

    @pytest.mark.parametrize("lpt, path, code", [
        (3, "lpt3.vcd", 87),                     # the default PC has no LPT3
        (1, "no/such/folder/lpt1.vcd", 3),       # the file cannot be made
    ])
    def test_a_waveform_that_cannot_be_recorded_says_why(self, k, tmp_path, lpt, path, code):
        with pytest.raises(korlix.KorlixError) as refused:
            k.record_waveform(tmp_path / path, lpt)
        assert refused.value.code == code

    def test_a_waveform_path_with_a_nul_is_refused_before_any_file_is_made(self, k, tmp_path):
        with pytest.raises(ValueError, match="NUL"):
            k.record_waveform(str(tmp_path / "cut") + "\0rest.vcd")
        assert list(tmp_path.iterdir()) == []
        k.record_waveform(tmp_path / "lpt1.vcd")  # no recording was left running
        k.stop_waveform()

    def test_printer_output_grows_its_buffer_to_the_whole_output(self, k, monkeypatch):
        self.print_text(k, b"more than four bytes\r\n")
        whole = k.printer_output()
        # Start from a buffer far too small: the library says how much it needs.
        sizes = []
        c_function = k.library.c.korlix_emulated_printer_output

        def counting(buffer, size, length):
            sizes.append(size)
            return c_function(buffer, size, length)

        monkeypatch.setattr(k.library.c, "korlix_emulated_printer_output", counting)
        monkeypatch.setattr(_library, "PRINTER_BUFFER_START", 4)
        assert k.printer_output() == whole
        assert sizes[0] == 4 and sizes[-1] >= len(whole)


class TestErrors:
    CLOSED_LINK_OPERATIONS = {
        "get_port_b": lambda k: k.get_port_b(CMOS_DATA),
        "set_port_l": lambda k: k.set_port_l(FIFO, 1),
        "read_port_fifo": lambda k: k.read_port_fifo(FIFO, 4),
        "port_control": lambda k: k.port_control([(korlix.PC_READ, 0, FIFO)]),
        "get_pin": lambda k: k.get_pin(2),
        "lpt_strobe": lambda k: k.lpt_strobe(),
        "hdd_info": lambda k: k.hdd_info(0),
        "lpt_number": lambda k: setattr(k, "lpt_number", 1),
    }

    @pytest.mark.parametrize("operation", CLOSED_LINK_OPERATIONS)
    def test_closed_link_raises_not_ready(self, closed_k, operation):
        assert closed_k.active_hw is False
        with pytest.raises(korlix.KorlixError) as raised:
            self.CLOSED_LINK_OPERATIONS[operation](closed_k)
        error = raised.value
        assert error.code == korlix.ERROR_NOT_READY == 21
        assert error.text.startswith("ERROR_NOT_READY")
        assert "21" in str(error) and error.text in str(error) and operation in str(error)

    def test_closed_object_raises_not_ready_and_closes_once(self, library_b):
        k = korlix.Korlix(library_b)
        k.close()
        k.close()
        assert k.closed
        with pytest.raises(korlix.KorlixError) as raised:
            k.get_port_b(CMOS_DATA)
        assert raised.value.code == korlix.ERROR_NOT_READY

    BAD_ARGUMENTS = {
        "port below 0": lambda k: k.get_port_b(-1),
        "port above 0xFFFF": lambda k: k.set_port_w(0x10000, 0),
        "byte above 255": lambda k: k.set_port_b(FIFO, 256),
        "word above 0xFFFF": lambda k: k.set_port_w(FIFO, 0x10000),
        "dword above 32 bits": lambda k: k.set_port_l(FIFO, 1 << 32),
        "negative value": lambda k: k.set_port_b(FIFO, -1),
        "pin 0": lambda k: k.get_pin(0),
        "pin 18 (ground)": lambda k: k.set_pin(18, True),
        "count above 0xFFFF": lambda k: k.read_port_fifo(FIFO, 0x10000),
        "run longer than 0xFFFF bytes": lambda k: k.write_port_fifo(FIFO, bytes(0x10000)),
        "word in a run above 0xFFFF": lambda k: k.write_port_wfifo(FIFO, [1, 0x10000]),
        "command value above 255": lambda k: k.port_control([(korlix.PC_WRITE, 256, FIFO)]),
        "command port above 0xFFFF": lambda k: k.port_control([korlix.PortCommand(korlix.PC_READ, 0, 0x10000)]),
        "LPT number 0": lambda k: setattr(k, "lpt_number", 0),
        "LPT number 4": lambda k: setattr(k, "lpt_number", 4),
        "scan code above 255": lambda k: k.put_scan_code(0x100),
        "disk index above 255": lambda k: k.hdd_info(256),
        "pulse width above a minute": lambda k: k.pulse(1, 1e20),
        "pulse width beyond any float": lambda k: k.pulse(1, 10 ** 400),
        "pulse width a signalling NaN": lambda k: k.pulse(1, Decimal("sNaN")),
        "pulse rest above 255": lambda k: k.pulse(1, 0.001, 256),
        "level 2": lambda k: k.set_pin(2, 2),
        "hard_access 2": lambda k: setattr(k, "hard_access", 2),
        "autofeed flag -1": lambda k: k.lpt_autofd(-1),
        "selected base above 0xFFFF": lambda k: k.select_parallel_port(0x10000),
        "waveform of LPT4": lambda k: k.record_waveform("lpt4.vcd", 4),
    }

    @pytest.mark.parametrize("case", BAD_ARGUMENTS)
    def test_bad_argument_raises_value_error_before_reaching_c(self, closed_k, case):
        # On a closed link any call that reached C would fail with NOT_READY.
        with pytest.raises(ValueError):
            self.BAD_ARGUMENTS[case](closed_k)

    @pytest.mark.parametrize("call", [
        lambda k: k.write_port_fifo(FIFO, "text"),
        lambda k: k.write_port_fifo(FIFO, 5),  # not five zero bytes
        lambda k: k.get_port_b(0x71 * 1.0),
        lambda k: k.set_port_b(True, 1),
        lambda k: k.port_control([(1, 2)]),
        lambda k: k.set_port_b(FIFO, True),
        lambda k: k.read_port_fifo(FIFO, False),
        lambda k: k.pulse(1, True),
        lambda k: k.pulse(1, "0.001"),
        lambda k: k.pulse(1, None),
        lambda k: k.set_pin(2, None),
        lambda k: k.set_pin(2, "no"),
        lambda k: setattr(k, "hard_access", "no"),
        lambda k: setattr(k, "hard_access", None),
        lambda k: k.lpt_autofd("yes"),
        lambda k: k.hdd_info(0, plain_index="no"),
        lambda k: k.select_parallel_port(0xD010, force="no"),
        lambda k: setattr(k, "lpt_number", True),
    ], ids=["str run", "int run", "float port", "bool port", "short command", "bool byte", "bool count",
            "bool width", "str width", "no width", "no level", "str level", "str hard_access",
            "no hard_access", "str autofeed flag", "str plain_index", "str force", "bool LPT number"])
    def test_wrong_argument_types_raise_type_error(self, closed_k, call):
        with pytest.raises(TypeError):
            call(closed_k)

    @pytest.mark.parametrize("call, range_named", [
        (lambda k: k.pulse(1, 10 ** 400), "0 to 60 seconds"),
        (lambda k: k.get_port_b(0x10000), "0 to 65535"),
        (lambda k: k.set_port_b(FIFO, 256), "0 to 255"),
        (lambda k: k.read_port_fifo(FIFO, 0x10000), "0 to 65535"),
        (lambda k: k.get_pin(18), "1 to 17"),
        (lambda k: k.set_pin(2, 2), "0 or 1"),
        (lambda k: setattr(k, "lpt_number", 4), "1 to 3"),
    ], ids=["width", "port", "byte", "count", "pin", "level", "LPT number"])
    def test_value_out_of_range_names_the_range(self, closed_k, call, range_named):
        with pytest.raises(ValueError, match=range_named):
            call(closed_k)

    @pytest.mark.parametrize("level", [True, False, 1, 0])
    def test_a_level_is_a_bool_or_one_or_zero(self, k, level):
        k.get_pin(2)
        k.set_pin(2, level)
        assert k.get_pin(2) is bool(level)

    def test_second_link_in_the_process_is_refused_naming_the_open_one(self, k, library_b):
        second = korlix.Korlix(library_b)
        try:
            with pytest.raises(korlix.KorlixError) as raised:
                second.open_driver()
            assert "another Korlix object of this process has the driver link open" in str(raised.value)
        finally:
            second.close()
        assert k.active_hw

    def test_lpt_the_bios_table_lacks_is_refused_and_the_selection_kept(self, k):
        with pytest.raises(korlix.KorlixError) as raised:
            k.lpt_number = 3  # the table lists 0x378 and 0x278
        assert raised.value.code == korlix.ERROR_INVALID_PARAMETER
        assert k.lpt_number == 1
        k.lpt_number = 2
        assert k.lpt_number == 2


class TestDevices:
    def test_disk_identification_is_the_emulated_drive(self, k):
        info = k.hdd_info(0)
        assert info.model.strip() == "KORLIX EMULATED ATA DISK"
        assert len(info.model) == 40  # as the drive stores it, blanks kept
        assert (info.cylinders, info.heads, info.sectors_per_track) == (1024, 16, 63)
        with pytest.raises(dataclasses.FrozenInstanceError):
            info.heads = 1  # type: ignore[misc]
        assert k.hdd_info(0, plain_index=False) == info  # edition B counts the drives present

    def test_edition_b_has_no_scan_codes(self, k):
        assert k.edition == "B"
        with pytest.raises(korlix.KorlixError) as raised:
            k.put_scan_code(0x1E)
        assert raised.value.code == korlix.ERROR_NOT_SUPPORTED == 50
        assert "ERROR_NOT_SUPPORTED" in raised.value.text

    def test_edition_a_refuses_counting_only_present_drives(self, k_a):
        assert k_a.hdd_info(0).model.strip() == "KORLIX EMULATED ATA DISK"
        with pytest.raises(korlix.KorlixError) as raised:
            k_a.hdd_info(0, plain_index=False)
        assert raised.value.code == korlix.ERROR_NOT_SUPPORTED

    def test_every_parallel_port_found_is_listed_however_many_there_are(self, k, monkeypatch):
        # A machine with more ports than the first request has room for, as
        # korlix.h has it: the count set and nothing copied when they do not fit.
        bases = [0xD000 + 0x10 * i for i in range(40)]

        def many_ports(handle, records, capacity, count):
            count._obj.value = len(bases)
            if capacity < len(bases):
                return 0
            for record, base in zip(records, bases):
                record.base, record.found_in, record.parport = base, korlix.FOUND_IN_PCI_BUS, -1
            return 1

        monkeypatch.setattr(k.library.c, "korlix_parallel_ports", many_ports)
        monkeypatch.setattr(k.library.c, "korlix_last_error", lambda: korlix.ERROR_INSUFFICIENT_BUFFER)
        assert [port.base for port in k.parallel_ports()] == bases

    def test_scan_code_reaches_the_keyboard_controller_on_edition_a(self, k_a):
        assert k_a.edition == "A"
        k_a.put_scan_code(0x1E)
        assert k_a.get_port_b(0x64) & 0x01  # output buffer full
        assert k_a.get_port_b(0x60) == 0x1E


def test_context_manager_opens_the_link_and_closes_the_component(no_open_link, library_b):
    with korlix.Korlix(library_b) as k:
        assert k.active_hw and k.hard_access
        assert k.library.version == korlix.__version__
    assert k.closed
