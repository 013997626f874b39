#include <korlix/machine/devices/cmos_rtc.h>

#include <algorithm>
#include <utility>

#include <korlix/machine/clock.h>
#include <korlix/machine/journal.h>
#include <korlix/base/hex.h>

namespace korlix::machine {

namespace {

using namespace std::chrono;

// The registers spell out a two-digit century and a two-digit year, so the
// clock covers 0000-01-01 to 9999-12-31; fields that would carry it outside
// that range pin it to the nearer edge. (It may still run past the end; the
// century then reads as 00 again.)
constexpr std::int64_t kEarliest = sys_seconds{sys_days{year{0} / January / 1}}.time_since_epoch().count();
constexpr std::int64_t kLatest =
    sys_seconds{sys_days{year{9999} / December / 31} + hours{23} + minutes{59} + seconds{59}}
        .time_since_epoch()
        .count();

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

// Seconds since the epoch for fields that may be out of range, carrying the
// excess into the next field the way mktime() does: day 0 is the last day of
// the month before, month 13 is January of the next year, minute 60 is the
// next hour.
std::int64_t to_seconds(const CmosRtc::Time& t) {
  const std::int64_t months = t.month - 1;
  const std::int64_t carried_years = floor_div(months, 12);
  const std::int64_t month_index = months - carried_years * 12;
  // Far outside the range the result is pinned anyway; keep chrono's year in
  // its domain on the way there. The other fields come from single bytes.
  const std::int64_t y = std::clamp<std::int64_t>(t.year + carried_years, -1, 10000);
  const sys_days first = year{static_cast<int>(y)} / month{static_cast<unsigned>(month_index + 1)} / 1;
  const std::int64_t total = sys_seconds{first}.time_since_epoch().count() +
                             (t.day - 1) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  return std::clamp(total, kEarliest, kLatest);
}

CmosRtc::Time to_time(std::int64_t since_epoch) {
  const sys_seconds t{seconds{since_epoch}};
  const sys_days date = floor<days>(t);
  const year_month_day ymd{date};
  const hh_mm_ss<seconds> time{t - date};
  return CmosRtc::Time{int{ymd.year()},
                       unsigned{ymd.month()},
                       unsigned{ymd.day()},
                       time.hours().count(),
                       time.minutes().count(),
                       time.seconds().count()};
}

// The registers that show the running clock rather than stored bytes.
bool is_time_register(std::uint8_t reg) {
  switch (reg) {
    case cmos_rtc::kSeconds:
    case cmos_rtc::kMinutes:
    case cmos_rtc::kHours:
    case cmos_rtc::kDayOfWeek:
    case cmos_rtc::kDayOfMonth:
    case cmos_rtc::kMonth:
    case cmos_rtc::kYear:
    case cmos_rtc::kCentury: return true;
    default: return false;
  }
}

unsigned weekday_of(std::int64_t since_epoch) {
  return weekday{floor<days>(sys_seconds{seconds{since_epoch}})}.c_encoding() + 1;  // 1 = Sunday
}

}  // namespace

CmosRtc::CmosRtc(const Clock& clock, Journal* journal, sys_seconds start)
    : clock_(clock), journal_(journal), start_(start), created_us_(clock.now_us()) {
  reset();
}

void CmosRtc::reset() {
  state_ = State{};
  state_.ram[cmos_rtc::kStatusA] = cmos_rtc::kStatusAPowerOn;
  state_.ram[cmos_rtc::kStatusB] = cmos_rtc::kStatusBPowerOn;
  state_.time = to_time(start_.time_since_epoch().count());
  state_.time_base_s = 0;
}

std::int64_t CmosRtc::machine_seconds() const {
  const std::uint64_t now_us = clock_.now_us();
  return static_cast<std::int64_t>((now_us >= created_us_ ? now_us - created_us_ : 0) / 1'000'000u);
}

sys_seconds CmosRtc::now() const {
  const std::int64_t running = halted() ? 0 : machine_seconds() - state_.time_base_s;
  return sys_seconds{seconds{to_seconds(state_.time) + running}};
}

void CmosRtc::catch_up() {
  if (halted()) return;
  const std::int64_t machine = machine_seconds();
  if (machine == state_.time_base_s) return;  // nothing passed: leave the fields as written
  state_.time = to_time(now().time_since_epoch().count());
  state_.time_base_s = machine;
}

std::uint8_t CmosRtc::encode(std::int64_t value) const {
  // Every field fits two digits; the modulo only matters for the century of
  // a year past 9999, which the clock can reach by running.
  const auto v = static_cast<unsigned>(((value % 100) + 100) % 100);
  if ((state_.ram[cmos_rtc::kStatusB] & cmos_rtc::kStatusBBinary) != 0) return static_cast<std::uint8_t>(v);
  return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
}

std::int64_t CmosRtc::decode(std::uint8_t value) const {
  if ((state_.ram[cmos_rtc::kStatusB] & cmos_rtc::kStatusBBinary) != 0) return value;
  // A nibble above 9 counts as 10-15, and the value carries through the
  // calendar like any other out-of-range one.
  return (value >> 4) * 10 + (value & 0x0F);
}

bool CmosRtc::is_valid_encoding(std::uint8_t value) const {
  return (state_.ram[cmos_rtc::kStatusB] & cmos_rtc::kStatusBBinary) != 0 || ((value >> 4) <= 9 && (value & 0x0F) <= 9);
}

std::uint32_t CmosRtc::read(std::uint16_t offset, Width) {
  switch (offset) {
    case cmos_rtc::kIndexPort: return cmos_rtc::kIndexReadValue;
    case cmos_rtc::kDataPort: return read_register(state_.index);
    default: return 0xFF;
  }
}

void CmosRtc::write(std::uint16_t offset, Width, std::uint32_t value) {
  // Attached as an 8-bit device: the bus hands over one byte at a time.
  const auto byte = static_cast<std::uint8_t>(value);
  switch (offset) {
    case cmos_rtc::kIndexPort:
      state_.index = byte & cmos_rtc::kIndexMask;
      state_.nmi_masked = (byte & cmos_rtc::kNmiMask) != 0;
      break;
    case cmos_rtc::kDataPort: write_register(state_.index, byte); break;
    default: break;
  }
}

std::uint8_t CmosRtc::show(std::uint8_t reg, std::int64_t since_epoch) const {
  const Time t = to_time(since_epoch);
  switch (reg) {
    case cmos_rtc::kSeconds: return encode(t.second);
    case cmos_rtc::kMinutes: return encode(t.minute);
    case cmos_rtc::kHours: {
      if ((state_.ram[cmos_rtc::kStatusB] & cmos_rtc::kStatusB24Hour) != 0) return encode(t.hour);
      const std::int64_t h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
      return static_cast<std::uint8_t>(encode(h12) | (t.hour >= 12 ? cmos_rtc::kHourPm : 0));
    }
    case cmos_rtc::kDayOfWeek: return encode(weekday_of(since_epoch));
    case cmos_rtc::kDayOfMonth: return encode(t.day);
    case cmos_rtc::kMonth: return encode(t.month);
    case cmos_rtc::kYear: return encode(t.year % 100);
    case cmos_rtc::kCentury: return encode(t.year / 100);
    default: return 0;
  }
}

std::uint8_t CmosRtc::read_register(std::uint8_t reg) const {
  if (is_time_register(reg)) return show(reg, now().time_since_epoch().count());
  switch (reg) {
    case cmos_rtc::kStatusA:
      return static_cast<std::uint8_t>(state_.ram[cmos_rtc::kStatusA] & ~cmos_rtc::kStatusAUpdateInProgress);
    // No interrupt source is modelled, so no flag is ever pending: the read
    // that would clear them has nothing to clear.
    case cmos_rtc::kStatusC: return 0;
    case cmos_rtc::kStatusD: return cmos_rtc::kStatusDValid;
    default: return state_.ram[reg];  // alarms and NVRAM
  }
}

void CmosRtc::write_register(std::uint8_t reg, std::uint8_t value) {
  if (is_time_register(reg)) {
    write_time_field(reg, value);
    return;
  }
  switch (reg) {
    case cmos_rtc::kStatusA:
      state_.ram[cmos_rtc::kStatusA] = static_cast<std::uint8_t>(value & ~cmos_rtc::kStatusAUpdateInProgress);
      break;
    case cmos_rtc::kStatusB: write_status_b(value); break;
    case cmos_rtc::kStatusC:
    case cmos_rtc::kStatusD:
      if (noting())
        note("cmos.write", "register " + base::hex(reg, 2) + " <- " + base::hex(value, 2), "read-only, ignored");
      break;
    default: state_.ram[reg] = value; break;
  }
}

void CmosRtc::write_time_field(std::uint8_t reg, std::uint8_t value) {
  if (reg == cmos_rtc::kDayOfWeek) {
    // The weekday is worked out from the date, so it always agrees with it;
    // a guest that sets the date gets the right weekday without writing it.
    if (value != read_register(reg) && noting())
      note("cmos.write", "day of week <- " + base::hex(value, 2), "ignored, follows the date");
    return;
  }
  catch_up();
  Time& t = state_.time;
  const bool twelve_hour = reg == cmos_rtc::kHours && (state_.ram[cmos_rtc::kStatusB] & cmos_rtc::kStatusB24Hour) == 0;
  const auto digits = twelve_hour ? static_cast<std::uint8_t>(value & ~cmos_rtc::kHourPm) : value;
  const std::int64_t v = decode(digits);
  bool in_range = true;
  switch (reg) {
    case cmos_rtc::kSeconds:
      t.second = v;
      in_range = v <= 59;
      break;
    case cmos_rtc::kMinutes:
      t.minute = v;
      in_range = v <= 59;
      break;
    case cmos_rtc::kHours:
      if (twelve_hour) {
        // 12 AM is midnight, 12 PM noon.
        t.hour = (v == 12 ? 0 : v) + ((value & cmos_rtc::kHourPm) != 0 ? 12 : 0);
        in_range = v >= 1 && v <= 12;
      } else {
        t.hour = v;
        in_range = v <= 23;
      }
      break;
    case cmos_rtc::kDayOfMonth:
      t.day = v;
      in_range = v >= 1 && v <= 31;
      break;
    case cmos_rtc::kMonth:
      t.month = v;
      in_range = v >= 1 && v <= 12;
      break;
    case cmos_rtc::kYear:
      t.year = floor_div(t.year, 100) * 100 + v;
      in_range = v <= 99;
      break;
    case cmos_rtc::kCentury:
      t.year = v * 100 + (t.year - floor_div(t.year, 100) * 100);
      in_range = v <= 99;
      break;
    default: break;
  }
  if (!in_range || !is_valid_encoding(digits)) {
    if (noting()) note("cmos.write", "register " + base::hex(reg, 2) + " <- " + base::hex(value, 2),
         "out of range, carried through the calendar");
  }
}

void CmosRtc::write_status_b(std::uint8_t value) {
  // Setting SET also clears the update-ended interrupt enable.
  if ((value & cmos_rtc::kStatusBSet) != 0) value = static_cast<std::uint8_t>(value & ~cmos_rtc::kStatusBUpdateIrq);
  const bool set = (value & cmos_rtc::kStatusBSet) != 0;
  if (set && !halted()) {
    catch_up();
  } else if (!set && halted()) {
    // The clock runs on from whatever was written while it stood still.
    state_.time_base_s = machine_seconds();
  }
  state_.ram[cmos_rtc::kStatusB] = value;
}

void CmosRtc::note(std::string call, std::string args, std::string result) {
  if (journal_ != nullptr) journal_->record(Source::device, std::move(call), std::move(args), std::move(result));
}

bool CmosRtc::noting() const noexcept { return journal_ != nullptr && journal_->takes_text(); }

}  // namespace korlix::machine
