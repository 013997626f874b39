// The CMOS RAM and real-time clock of a PC (an MC146818 and its successors),
// at ports 0x70 (index) and 0x71 (data). The time registers are worked out
// from the machine clock on every read rather than ticked, so the device costs
// nothing while nobody looks and is never late.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <korlix/machine/port_bus.h>

namespace korlix::machine {

class Clock;
class Journal;

namespace cmos_rtc {
// Where a PC decodes the chip, and how many ports it takes.
inline constexpr std::uint16_t kDefaultBase = 0x70;
inline constexpr std::uint16_t kPortCount = 2;

// Port offsets.
inline constexpr std::uint16_t kIndexPort = 0;  // write-only: register number and NMI mask
inline constexpr std::uint16_t kDataPort = 1;   // the register the index selects

// The index byte.
inline constexpr std::uint8_t kIndexMask = 0x7F;  // bits 0-6 pick one of 128 registers
inline constexpr std::uint8_t kNmiMask = 0x80;    // set: NMI masked (a chipset latch, not the RTC)
inline constexpr std::uint8_t kIndexReadValue = 0xFF;  // the index port has no read-back
inline constexpr std::size_t kRegisterCount = 128;

// Register numbers.
inline constexpr std::uint8_t kSeconds = 0x00;
inline constexpr std::uint8_t kSecondsAlarm = 0x01;  // plain RAM: no alarm interrupt is raised
inline constexpr std::uint8_t kMinutes = 0x02;
inline constexpr std::uint8_t kMinutesAlarm = 0x03;
inline constexpr std::uint8_t kHours = 0x04;
inline constexpr std::uint8_t kHoursAlarm = 0x05;
inline constexpr std::uint8_t kDayOfWeek = 0x06;  // 1 = Sunday .. 7 = Saturday
inline constexpr std::uint8_t kDayOfMonth = 0x07;
inline constexpr std::uint8_t kMonth = 0x08;
inline constexpr std::uint8_t kYear = 0x09;  // two digits; the century lives in NVRAM
inline constexpr std::uint8_t kStatusA = 0x0A;
inline constexpr std::uint8_t kStatusB = 0x0B;
inline constexpr std::uint8_t kStatusC = 0x0C;  // interrupt flags, read-only, cleared by reading
inline constexpr std::uint8_t kStatusD = 0x0D;  // read-only
inline constexpr std::uint8_t kFirstNvram = 0x0E;  // 0x0E-0x7F: battery-backed bytes for the BIOS
inline constexpr std::uint8_t kCentury = 0x32;     // the IBM AT place for the century, same format as the year

// Status A.
inline constexpr std::uint8_t kStatusAUpdateInProgress = 0x80;  // read-only; never set here, reads are atomic
inline constexpr std::uint8_t kStatusAPowerOn = 0x26;           // 32.768 kHz time base, 1024 Hz periodic rate

// Status B.
inline constexpr std::uint8_t kStatusBSet = 0x80;          // halts updates so the time can be written
inline constexpr std::uint8_t kStatusBUpdateIrq = 0x10;    // update-ended interrupt enable; SET clears it
inline constexpr std::uint8_t kStatusBBinary = 0x04;       // data mode: binary instead of BCD
inline constexpr std::uint8_t kStatusB24Hour = 0x02;       // clear: 12-hour mode
inline constexpr std::uint8_t kStatusBPowerOn = kStatusB24Hour;  // as a PC BIOS leaves it: BCD, 24-hour

// Status D.
inline constexpr std::uint8_t kStatusDValid = 0x80;  // battery good: RAM and time valid

// Hours register in 12-hour mode.
inline constexpr std::uint8_t kHourPm = 0x80;
}  // namespace cmos_rtc

class CmosRtc final : public PortDevice {
 public:
  // 1999-12-31 23:59:00 UTC: one minute before the century rolls over.
  static constexpr std::chrono::sys_seconds kDefaultStart =
      std::chrono::sys_days{std::chrono::year{1999} / std::chrono::December / 31} + std::chrono::hours{23} +
      std::chrono::minutes{59};

  // The clock's fields as the guest last left them. A field may be out of
  // range (31 November while a guest is half way through setting the date);
  // reads carry the excess into the next field, the way mktime() does.
  struct Time {
    std::int64_t year = 0;  // all four digits
    std::int64_t month = 1;
    std::int64_t day = 1;
    std::int64_t hour = 0;
    std::int64_t minute = 0;
    std::int64_t second = 0;

    bool operator==(const Time&) const = default;
  };

  struct State {
    std::uint8_t index = 0;
    bool nmi_masked = false;
    // Bytes kept as written: alarms, status A and B, NVRAM. The slots of the
    // time registers, status C/D and the century are unused: those are
    // worked out on every read.
    std::array<std::uint8_t, cmos_rtc::kRegisterCount> ram{};
    // The clock showed `time` when the machine had run `time_base_s` whole
    // seconds since construction; it has run on from there unless SET (in
    // status B) holds it.
    Time time;
    std::int64_t time_base_s = 0;

    bool operator==(const State&) const = default;
  };

  explicit CmosRtc(const Clock& clock, Journal* journal = nullptr, std::chrono::sys_seconds start = kDefaultStart);

  std::string_view name() const noexcept override { return "cmos"; }
  std::uint32_t read(std::uint16_t offset, Width width) override;
  void write(std::uint16_t offset, Width width, std::uint32_t value) override;
  // Back to the state at construction: the time follows `start` plus the
  // machine time again, the NVRAM holds what the BIOS left in it.
  void reset() override;

  State state() const { return state_; }
  bool nmi_masked() const noexcept { return state_.nmi_masked; }
  // The time the registers show now.
  std::chrono::sys_seconds now() const;

 private:
  std::uint8_t read_register(std::uint8_t reg) const;
  // A time register's contents for the given time, in the current format.
  std::uint8_t show(std::uint8_t reg, std::int64_t since_epoch) const;
  void write_register(std::uint8_t reg, std::uint8_t value);
  void write_time_field(std::uint8_t reg, std::uint8_t value);
  void write_status_b(std::uint8_t value);
  bool halted() const noexcept { return (state_.ram[cmos_rtc::kStatusB] & cmos_rtc::kStatusBSet) != 0; }
  // Whole seconds the machine has run since construction.
  std::int64_t machine_seconds() const;
  // Folds the time that has passed into the fields, so a write changes one
  // field of the time as it reads now.
  void catch_up();
  std::uint8_t encode(std::int64_t value) const;
  std::int64_t decode(std::uint8_t value) const;
  bool is_valid_encoding(std::uint8_t value) const;
  // Whether the journal takes words now (not inside the port trap): they
  // are built only then.
  bool noting() const noexcept;
  void note(std::string call, std::string args, std::string result);

  const Clock& clock_;
  Journal* journal_;
  std::chrono::sys_seconds start_;
  std::uint64_t created_us_;
  State state_;
};

}  // namespace korlix::machine
