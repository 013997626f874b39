/*
 * Tests an emulated CMOS real-time clock reached through an index port and a data port on a port
 * bus. The clock runs on a virtual machine clock, and a journal collects notes about writes it
 * cannot store as given. CmosRig owns the clock, journal, chip and bus, and reads or writes a
 * register by first writing its number to the index port and then using the data port. The tests
 * cover the power-on values and the time formats chosen by status B. They also cover time writes
 * with and without SET, values that carry through the calendar, the derived weekday, the NMI mask
 * bit, read-only status bits, plain RAM registers and reset.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>

#include <korlix/machine/clock.h>
#include <korlix/machine/devices/cmos_rtc.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/port_bus.h>

namespace korlix::machine {
namespace {

using namespace std::chrono;

// The rig's helpers assume that attaching the chip at kDefaultBase makes it answer at these two
// ports.
constexpr std::uint16_t kIndex = 0x70;
constexpr std::uint16_t kData = 0x71;

// Builds a UTC seconds timepoint from calendar fields and is used for both start times and
// expected results. For example, at(2024, 3, 9, 15, 7, 5) is 15:07:05 on that day.
sys_seconds at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// The time registers in the order a BIOS reads them, century last.
constexpr std::array<std::uint8_t, 8> kTimeRegisters = {cmos_rtc::kSeconds,   cmos_rtc::kMinutes,    cmos_rtc::kHours,
                                                        cmos_rtc::kDayOfWeek, cmos_rtc::kDayOfMonth, cmos_rtc::kMonth,
                                                        cmos_rtc::kYear,      cmos_rtc::kCentury};
using TimeBytes = std::array<unsigned, 8>;  // seconds, minutes, hours, weekday, day, month, year, century

// The chip on a bus at its usual ports, driven by a virtual clock.
struct CmosRig {
  // Members are built in declaration order, so clock and journal already exist when rtc takes them
  // here.
  explicit CmosRig(sys_seconds start = CmosRtc::kDefaultStart) : rtc(clock, &journal, start) {
    bus.attach({cmos_rtc::kDefaultBase, cmos_rtc::kPortCount, Width::byte}, rtc);
  }

  // Rewrites the index on every call, so whatever a previous access selected does not matter.
  // Register numbers below 0x80 also keep the NMI mask clear, because bit 7 of the index is the
  // mask.
  std::uint8_t get(std::uint8_t reg) {
    bus.write(kIndex, Width::byte, reg);
    return static_cast<std::uint8_t>(bus.read(kData, Width::byte));
  }
  void put(std::uint8_t reg, std::uint8_t value) {
    bus.write(kIndex, Width::byte, reg);
    bus.write(kData, Width::byte, value);
  }
  // Fills out in kTimeRegisters order, so out[i] matches the TimeBytes layout.
  TimeBytes time() {
    TimeBytes out{};
    for (std::size_t i = 0; i < kTimeRegisters.size(); ++i) out[i] = get(kTimeRegisters[i]);
    return out;
  }

  VirtualClock clock;
  Journal journal{clock};
  CmosRtc rtc;
  PortBus bus;
};

// The default start shows as 1999-12-31 23:59:00 in BCD 24-hour form, with no journal notes from
// power-on.
TEST(CmosRtc, PowerOnShowsTheStartTimeAndTheBiosDefaults) {
  CmosRig rig;
  // 1999-12-31 was a Friday (6).
  EXPECT_EQ(rig.time(), (TimeBytes{0x00, 0x59, 0x23, 0x06, 0x31, 0x12, 0x99, 0x19}));
  EXPECT_EQ(rig.get(cmos_rtc::kStatusA), cmos_rtc::kStatusAPowerOn);
  EXPECT_EQ(rig.get(cmos_rtc::kStatusB), cmos_rtc::kStatusBPowerOn);
  EXPECT_EQ(rig.get(cmos_rtc::kStatusC), 0x00u);
  EXPECT_EQ(rig.get(cmos_rtc::kStatusD), cmos_rtc::kStatusDValid);
  EXPECT_EQ(rig.get(cmos_rtc::kFirstNvram), 0x00u);
  EXPECT_EQ(rig.bus.read(kIndex, Width::byte), 0xFFu);  // the index has no read-back
  EXPECT_FALSE(rig.rtc.nmi_masked());
  EXPECT_TRUE(rig.journal.entries().empty());
}

struct FormatCase {
  const char* name;
  sys_seconds time;
  std::uint8_t status_b;
  TimeBytes expected;
};

// 2024-03-09 was a Saturday (7), 2024-03-10 a Sunday (1).
const FormatCase kFormatCases[] = {
    {"BCD 24h", at(2024, 3, 9, 15, 7, 5), 0x02, {0x05, 0x07, 0x15, 0x07, 0x09, 0x03, 0x24, 0x20}},
    {"binary 24h", at(2024, 3, 9, 15, 7, 5), 0x06, {5, 7, 15, 7, 9, 3, 24, 20}},
    {"BCD 12h afternoon", at(2024, 3, 9, 15, 7, 5), 0x00, {0x05, 0x07, 0x83, 0x07, 0x09, 0x03, 0x24, 0x20}},
    {"binary 12h afternoon", at(2024, 3, 9, 15, 7, 5), 0x04, {5, 7, 0x83, 7, 9, 3, 24, 20}},
    {"BCD 12h just after midnight", at(2024, 3, 10, 0, 30, 59), 0x00, {0x59, 0x30, 0x12, 0x01, 0x10, 0x03, 0x24, 0x20}},
    {"binary 12h noon", at(2024, 3, 10, 12, 0, 0), 0x04, {0, 0, 0x8C, 1, 10, 3, 24, 20}},
    {"BCD 12h last second of the day", at(2024, 3, 10, 23, 59, 59), 0x00,
     {0x59, 0x59, 0x91, 0x01, 0x10, 0x03, 0x24, 0x20}},
    {"binary 24h old century", at(1987, 11, 30, 9, 45, 0), 0x06, {0, 45, 9, 2, 30, 11, 87, 19}},
};

// In status B, bit 0x02 selects 24-hour mode and bit 0x04 selects binary. In 12-hour mode bit 7 of
// the hour marks PM, so 15:00 reads 0x83, noon in binary reads 0x8C, 23:59 in BCD reads 0x91, and
// 00:30 reads as 12 AM (0x12).
TEST(CmosRtc, TimeRegistersFollowTheFormatInStatusB) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.name);
    // Starting the rig at the case's time and then changing status B only changes how the
    // registers present that time.
    CmosRig rig(c.time);
    rig.put(cmos_rtc::kStatusB, c.status_b);
    EXPECT_EQ(rig.time(), c.expected);
  }
}

TEST(CmosRtc, TimeWrittenInEachFormatReadsBackAndKeepsRunning) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.name);
    CmosRig rig;  // starts elsewhere: 1999-12-31 23:59:00
    // SET is held for the whole sequence so that no second ticks between the field writes.
    rig.put(cmos_rtc::kStatusB, static_cast<std::uint8_t>(c.status_b | cmos_rtc::kStatusBSet));
    // Century first, so the year write lands in the right hundred.
    for (std::size_t i = kTimeRegisters.size(); i-- > 0;) {
      // The weekday is skipped because the chip derives it from the date, and a write to it leaves
      // a journal note that would fail the empty-journal check below.
      if (kTimeRegisters[i] != cmos_rtc::kDayOfWeek)
        rig.put(kTimeRegisters[i], static_cast<std::uint8_t>(c.expected[i]));
    }
    // Clearing SET releases the clock, which then runs on from the written time.
    rig.put(cmos_rtc::kStatusB, c.status_b);
    EXPECT_EQ(rig.time(), c.expected);
    EXPECT_EQ(rig.rtc.now(), c.time);
    rig.clock.advance_us(90'000'000);
    EXPECT_EQ(rig.rtc.now(), c.time + seconds{90});
    // gtest evaluates the streamed message only on failure, so front() is reached only when the
    // journal is not empty.
    EXPECT_TRUE(rig.journal.entries().empty()) << format_entry(rig.journal.entries().front());
  }
}

// 999,999 µs is not yet a full second, and one more µs makes it exactly one.
TEST(CmosRtc, TimeAdvancesWithTheMachineClock) {
  CmosRig rig;
  rig.clock.advance_us(999'999);
  EXPECT_EQ(rig.get(cmos_rtc::kSeconds), 0x00u) << "a second is not up yet";
  rig.clock.advance_us(1);
  EXPECT_EQ(rig.get(cmos_rtc::kSeconds), 0x01u);
  EXPECT_EQ(rig.get(cmos_rtc::kMinutes), 0x59u);
  rig.clock.advance_us(60'000'000);
  // 61 s after 1999-12-31 23:59:00: every field rolls over, the century too,
  // and 2000-01-01 is a Saturday.
  EXPECT_EQ(rig.time(), (TimeBytes{0x01, 0x00, 0x00, 0x07, 0x01, 0x01, 0x00, 0x20}));
  // sleep_ms moves the virtual clock as well: 3,600,000 ms is one hour, so hours go from 00 to 01
  // and seconds stay at 01.
  rig.clock.sleep_ms(3'600'000);
  EXPECT_EQ(rig.get(cmos_rtc::kHours), 0x01u);
  EXPECT_EQ(rig.get(cmos_rtc::kSeconds), 0x01u);
}

// The 0.4 s already elapsed is kept across the writes. After 0.6 s more, 15:58:59 becomes
// 15:59:00, not 15:58:59 plus a full second.
TEST(CmosRtc, SingleFieldWriteSetsTheClockWhichRunsOnFromThere) {
  CmosRig rig(at(2024, 3, 9, 15, 7, 5));
  rig.clock.advance_us(400'000);  // a fraction of a second in: the next tick comes sooner
  rig.put(cmos_rtc::kMinutes, 0x58);
  rig.put(cmos_rtc::kSeconds, 0x59);
  EXPECT_EQ(rig.rtc.now(), at(2024, 3, 9, 15, 58, 59));
  rig.clock.advance_us(600'000);
  EXPECT_EQ(rig.time(), (TimeBytes{0x00, 0x59, 0x15, 0x07, 0x09, 0x03, 0x24, 0x20}));
}

// Time written under SET does not include the 5 s that pass before release. After release, 2 s
// more turn seconds 07 into 09, and weekday 3 follows from the written date.
TEST(CmosRtc, SetBitHoldsTheTimeWhileItIsWritten) {
  CmosRig rig;
  rig.put(cmos_rtc::kStatusB, cmos_rtc::kStatusBSet | cmos_rtc::kStatusBUpdateIrq | cmos_rtc::kStatusB24Hour);
  // SET clears the update-ended interrupt enable.
  EXPECT_EQ(rig.get(cmos_rtc::kStatusB), cmos_rtc::kStatusBSet | cmos_rtc::kStatusB24Hour);
  rig.put(cmos_rtc::kCentury, 0x20);
  rig.put(cmos_rtc::kYear, 0x38);
  rig.put(cmos_rtc::kMonth, 0x01);
  rig.put(cmos_rtc::kDayOfMonth, 0x19);
  rig.put(cmos_rtc::kHours, 0x03);
  rig.put(cmos_rtc::kMinutes, 0x14);
  rig.put(cmos_rtc::kSeconds, 0x07);
  rig.clock.advance_us(5'000'000);
  EXPECT_EQ(rig.rtc.now(), at(2038, 1, 19, 3, 14, 7)) << "the clock stands still while SET is on";
  rig.put(cmos_rtc::kStatusB, cmos_rtc::kStatusB24Hour);
  rig.clock.advance_us(2'000'000);
  EXPECT_EQ(rig.time(), (TimeBytes{0x09, 0x14, 0x03, 0x03, 0x19, 0x01, 0x38, 0x20}));  // a Tuesday
}

// One case: a start time and format, one register write, the time it must yield and whether a note
// is expected.
struct OddWriteCase {
  const char* name;
  sys_seconds start;
  std::uint8_t status_b;
  std::uint8_t reg;
  std::uint8_t value;
  sys_seconds expected;
  bool noted;  // a value no field can hold leaves a note in the journal
};

// Values a real chip would store as they are carry through the calendar here,
// as mktime() does.
const OddWriteCase kOddWrites[] = {
    {"31 April is 1 May", at(2023, 4, 10, 8, 0, 0), 0x02, cmos_rtc::kDayOfMonth, 0x31, at(2023, 5, 1, 8, 0, 0), false},
    {"day 0 is the last of the month before", at(2024, 3, 10, 8, 0, 0), 0x02, cmos_rtc::kDayOfMonth, 0x00,
     at(2024, 2, 29, 8, 0, 0), true},
    {"month 13 is January next year", at(2023, 4, 10, 8, 0, 0), 0x02, cmos_rtc::kMonth, 0x13, at(2024, 1, 10, 8, 0, 0),
     true},
    {"month 0 is December last year", at(2023, 4, 10, 8, 0, 0), 0x02, cmos_rtc::kMonth, 0x00, at(2022, 12, 10, 8, 0, 0),
     true},
    {"BCD digit A counts as ten", at(2024, 3, 9, 15, 7, 5), 0x02, cmos_rtc::kSeconds, 0x5A, at(2024, 3, 9, 15, 8, 0),
     true},
    {"hour 24 is midnight next day", at(2024, 3, 9, 15, 7, 5), 0x02, cmos_rtc::kHours, 0x24, at(2024, 3, 10, 0, 7, 5),
     true},
    {"binary minute 255", at(2024, 3, 9, 15, 7, 5), 0x06, cmos_rtc::kMinutes, 0xFF, at(2024, 3, 9, 19, 15, 5), true},
    {"12h hour 0 counts as 12 AM", at(2024, 3, 9, 15, 7, 5), 0x00, cmos_rtc::kHours, 0x00, at(2024, 3, 9, 0, 7, 5),
     true},
    {"BCD year FF", at(2024, 3, 9, 15, 7, 5), 0x02, cmos_rtc::kYear, 0xFF, at(2165, 3, 9, 15, 7, 5), true},
    {"past year 9999 is pinned there", at(2024, 3, 9, 15, 7, 5), 0x06, cmos_rtc::kCentury, 0xFF,
     at(9999, 12, 31, 23, 59, 59), true},
};

// Worked cases: binary minute 255 is 4 h 15 min, so 15:07:05 becomes 19:15:05. BCD seconds 0x5A is
// 5×10+10 = 60, so 15:07:05 becomes 15:08:00. BCD year FF is 15×10+15 = 165 in century 20, giving
// 2165.
TEST(CmosRtc, OutOfRangeTimeWritesCarryThroughTheCalendar) {
  for (const OddWriteCase& c : kOddWrites) {
    SCOPED_TRACE(c.name);
    CmosRig rig(c.start);
    rig.put(cmos_rtc::kStatusB, c.status_b);
    rig.put(c.reg, c.value);
    EXPECT_EQ(rig.rtc.now(), c.expected);
    // Only values that no field can hold leave a note, so 31 April carries to 1 May without one.
    EXPECT_EQ(rig.journal.count("cmos.write"), c.noted ? 1u : 0u);
    // The result is discarded; this only checks that every time register can still be read after
    // an odd write.
    rig.time();  // every register still reads
  }
}

// One second after 9999-12-31 23:59:59 is 10000-01-01. The year and century bytes then read 00 00.
TEST(CmosRtc, ClockRunsOnPastTheLastYearWithoutHarm) {
  CmosRig rig(at(9999, 12, 31, 23, 59, 59));
  rig.clock.advance_us(1'000'000);
  // 10000-01-01, a Saturday like every 1 January 400 years apart from 2000;
  // the century reads as 00 again.
  EXPECT_EQ(rig.time(), (TimeBytes{0x00, 0x00, 0x00, 0x07, 0x01, 0x01, 0x00, 0x00}));
}

// Under SET, writing month 11 to 31 December gives 31 November for a moment, and writing day 30
// then settles it. The second pair passes through 30 February the same way and leaves no journal
// note.
TEST(CmosRtc, DateSetFieldByFieldMayPassThroughImpossibleDates) {
  // Month first, from 31 December: 31 November must not carry into
  // 1 December before the day is written.
  CmosRig rig;
  rig.put(cmos_rtc::kStatusB, cmos_rtc::kStatusBSet | cmos_rtc::kStatusB24Hour);
  rig.put(cmos_rtc::kMonth, 0x11);
  rig.put(cmos_rtc::kDayOfMonth, 0x30);
  rig.put(cmos_rtc::kStatusB, cmos_rtc::kStatusB24Hour);
  EXPECT_EQ(rig.rtc.now(), at(1999, 11, 30, 23, 59, 0));
  // The same within one second without SET: no time passes between the writes.
  rig.put(cmos_rtc::kMonth, 0x02);
  rig.put(cmos_rtc::kDayOfMonth, 0x28);
  EXPECT_EQ(rig.rtc.now(), at(1999, 2, 28, 23, 59, 0));
  EXPECT_TRUE(rig.journal.entries().empty());
}

// A write of 3 is noted once and ignored, and the weekday reads 6 for 1999-12-31. Moving the date
// to the 30th makes it read 5.
TEST(CmosRtc, DayOfWeekFollowsTheDate) {
  CmosRig rig;
  rig.put(cmos_rtc::kDayOfWeek, 0x03);
  EXPECT_EQ(rig.get(cmos_rtc::kDayOfWeek), 0x06u);
  EXPECT_EQ(rig.journal.count("cmos.write"), 1u);
  rig.put(cmos_rtc::kDayOfMonth, 0x30);
  EXPECT_EQ(rig.get(cmos_rtc::kDayOfWeek), 0x05u);
}

// Bit 7 of an index write sets the NMI mask and is dropped from the register number, so 0x80|0x40
// selects register 0x40.
TEST(CmosRtc, IndexCarriesTheNmiMaskInBit7) {
  CmosRig rig;
  rig.bus.write(kIndex, Width::byte, cmos_rtc::kNmiMask | 0x40);
  EXPECT_TRUE(rig.rtc.nmi_masked());
  EXPECT_EQ(rig.rtc.state().index, 0x40u);
  rig.bus.write(kData, Width::byte, 0x5A);
  EXPECT_EQ(rig.bus.read(kData, Width::byte), 0x5Au) << "bit 7 does not take part in the register number";
  EXPECT_EQ(rig.rtc.state().ram[0x40], 0x5Au);
  // One 16-bit OUT to 0x70 writes the index, then the data.
  rig.bus.write(kIndex, Width::word, (0xA5u << 8) | 0x41u);
  EXPECT_FALSE(rig.rtc.nmi_masked());
  EXPECT_EQ(rig.get(0x41), 0xA5u);
  // The low byte reads 0xFF because the index port has no read-back, and the high byte is the data
  // port's 0xA5.
  EXPECT_EQ(rig.bus.read(kIndex, Width::word), 0xA5FFu);
}

// Status A never shows bit 7, status C reads 00 after any write, and status D always reads the
// valid value. These three writes leave two journal notes.
TEST(CmosRtc, StatusRegistersKeepTheirReadOnlyBits) {
  CmosRig rig;
  rig.put(cmos_rtc::kStatusA, 0xFF);
  EXPECT_EQ(rig.get(cmos_rtc::kStatusA), 0x7Fu) << "update in progress is never seen";
  rig.put(cmos_rtc::kStatusC, 0xFF);
  EXPECT_EQ(rig.get(cmos_rtc::kStatusC), 0x00u);
  EXPECT_EQ(rig.get(cmos_rtc::kStatusC), 0x00u) << "the read cleared whatever was pending";
  rig.put(cmos_rtc::kStatusD, 0x00);
  EXPECT_EQ(rig.get(cmos_rtc::kStatusD), cmos_rtc::kStatusDValid);
  EXPECT_EQ(rig.journal.count("cmos.write"), 2u);
}

TEST(CmosRtc, AlarmsAndNvramHoldWhatIsWritten) {
  CmosRig rig;
  // True for every time register up to kYear except the three alarms, and for status A through D
  // and the century. Every other register must store bytes as written.
  const auto not_plain_ram = [](unsigned reg) {
    return (reg <= cmos_rtc::kYear && reg != cmos_rtc::kSecondsAlarm && reg != cmos_rtc::kMinutesAlarm &&
            reg != cmos_rtc::kHoursAlarm) ||
           (reg >= cmos_rtc::kStatusA && reg <= cmos_rtc::kStatusD) || reg == cmos_rtc::kCentury;
  };
  // Spreads values across registers, for example register 1 gives (37+11)^0xA5 = 0x30^0xA5 = 0x95.
  const auto pattern = [](unsigned reg) { return static_cast<std::uint8_t>((reg * 37u + 11u) ^ 0xA5u); };
  const TimeBytes time_before = rig.time();
  for (unsigned reg = 0; reg < cmos_rtc::kRegisterCount; ++reg) {
    if (!not_plain_ram(reg)) rig.put(static_cast<std::uint8_t>(reg), pattern(reg));
  }
  // Read back only after every write, so two registers sharing a byte would show.
  for (unsigned reg = 0; reg < cmos_rtc::kRegisterCount; ++reg) {
    if (not_plain_ram(reg)) continue;
    SCOPED_TRACE(reg);
    EXPECT_EQ(rig.get(static_cast<std::uint8_t>(reg)), pattern(reg));
  }
  // No time passes during the loop, so an equal reading shows that no plain RAM write touched a
  // time register.
  EXPECT_EQ(rig.time(), time_before);
  EXPECT_TRUE(rig.journal.entries().empty());
}

TEST(CmosRtc, ResetRestoresThePowerOnState) {
  CmosRig rig;
  rig.clock.advance_us(10'000'000);
  rig.put(cmos_rtc::kYear, 0x42);
  rig.put(0x40, 0x77);
  rig.put(cmos_rtc::kStatusB, cmos_rtc::kStatusBSet | cmos_rtc::kStatusBBinary);
  rig.bus.write(kIndex, Width::byte, cmos_rtc::kNmiMask | cmos_rtc::kStatusC);
  rig.rtc.reset();

  // fresh shares the rig's clock and default start, so its state is the power-on state to compare
  // against.
  const CmosRtc fresh(rig.clock);
  EXPECT_EQ(rig.rtc.state(), fresh.state());
  EXPECT_FALSE(rig.rtc.nmi_masked());
  EXPECT_EQ(rig.get(0x40), 0x00u);
  // The time follows the start plus the machine time again.
  EXPECT_EQ(rig.time(), (TimeBytes{0x10, 0x59, 0x23, 0x06, 0x31, 0x12, 0x99, 0x19}));
}

}  // namespace
}  // namespace korlix::machine
