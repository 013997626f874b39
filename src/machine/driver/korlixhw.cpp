/*
 * Emulates a port-and-memory access driver on a simulated PC. Each opened handle gets a File keyed
 * by a context number. device_control turns a control code into a function number, refuses unknown
 * requests, lets the FaultPlan inject a result, checks buffer sizes against the handler table and
 * then calls the matching handler. Handlers read and write I/O ports through the PC's bus, stream
 * FIFO buffers, run command lists under a shared time budget, and map BIOS data area views that
 * the handle's File keeps until unmap or close. An optional Access object narrows the allowed
 * ports and mappings, and every outcome goes to the journal.
 */
#include <korlix/machine/driver/korlixhw.h>

#include <algorithm>
#include <array>
#include <string>

#include <korlix/base/hex.h>
#include <korlix/machine/bios_data_area.h>
#include <korlix/machine/clock.h>
#include <korlix/machine/fault_plan.h>
#include <korlix/machine/journal.h>
#include <korlix/machine/pc.h>
#include <korlix/win32/types.h>

#include "request_block.h"

namespace korlix::machine::korlixhw {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace): error codes

// Maps a port function to its access width. Only the byte and word variants are named, so every
// other function number, the L forms included, falls to a dword.
Width port_width(std::uint32_t function) {
  switch (function) {
    case function::kReadPortB:
    case function::kWritePortB: return Width::byte;
    case function::kReadPortW:
    case function::kWritePortW: return Width::word;
    default: return Width::dword;
  }
}

// Only the BIOS data area may be mapped: the tables a program legitimately
// reads, and nothing of the memory that belongs to the system.
bool mappable(std::uint32_t physical, std::uint32_t length) {
  // Written as subtractions so that nothing wraps where physical + length could pass 2^32. length
  // <= kSize is tested first, so kSize - length cannot underflow, and physical >= kBase keeps
  // physical - kBase from underflowing. A zero length is refused. A range ending exactly at the
  // area's end passes, since then physical - kBase equals kSize - length.
  return length != 0 && physical >= bios_data_area::kBase && length <= bios_data_area::kSize &&
         physical - bios_data_area::kBase <= bios_data_area::kSize - length;
}

// The requests made for every port access are journaled as numbers; these
// make their text when it is read. The entry's name is the function's.

// values: port, width in bytes, value read
void format_read_port(const JournalEntry& entry, JournalText& text) {
  text.call = entry.name;
  text.args = "port " + base::hex(entry.values[0], 4);
  // The digit count follows the width recorded in bytes: a word read, width 2, prints four hex
  // digits, and a byte read prints two.
  text.result = base::hex(entry.values[2], 2 * static_cast<int>(entry.values[1]));
}

// values: port, width in bytes, value written
void format_write_port(const JournalEntry& entry, JournalText& text) {
  text.call = entry.name;
  text.args = "port " + base::hex(entry.values[0], 4) + ", value " +
              base::hex(entry.values[2], 2 * static_cast<int>(entry.values[1]));
  text.result = "done";
}

// A single-port read or write, as numbers.
void note_port_access(Journal& journal, JournalFormat format, std::uint32_t function, std::uint32_t port, Width width,
                      std::uint32_t value) {
  journal.record_in_place(Source::driver, [&](JournalRecord& r) {
    r.format = format;
    // The name points into the string literal that function_name returns, which lives for the
    // whole program, so the entry keeps a pointer instead of copied text.
    r.name = function_name(function).data();
    r.values[0] = port;
    // The width is stored as its byte count, the unit that the format functions read back.
    r.values[1] = static_cast<unsigned>(width);
    r.values[2] = value;
  });
}

// values: port, element count, whether the elements are words
void format_fifo(const JournalEntry& entry, JournalText& text) {
  text.call = entry.name;
  text.args = "port " + base::hex(entry.values[0], 4) + ", " + std::to_string(entry.values[1]) +
              (entry.values[2] != 0 ? " words" : " bytes");
  text.result = "done";
}

// values: commands in the list, commands carried out, whether the list ran to its end
void format_port_control(const JournalEntry& entry, JournalText& text) {
  text.call = entry.name;
  text.args = std::to_string(entry.values[0]) + " command(s)";
  // Only a list that stopped early, with its last value zero, gets the note about the rest.
  text.result = std::to_string(entry.values[1]) + " carried out" + (entry.values[2] != 0 ? "" : ", the rest skipped");
}

}  // namespace

// access may be null; then allows admits any port inside the 16-bit space, and map skips its
// permission check.
Driver::Driver(Pc& pc, Clock& clock, Journal& journal, FaultPlan& faults, Flavour flavour, Access* access)
    : pc_(pc), clock_(clock), journal_(journal), faults_(faults), flavour_(flavour), access_(access) {}

bool Driver::allows(std::uint32_t port, unsigned count) const {
  // Refuses a span running past the last port. Port 0xFFFE with count 4 ends at 0x10002 and is
  // refused, while 0xFFFC with count 4 ends at exactly 0x10000 and passes.
  if (port > 0xFFFFu || port + count > 0x10000u) return false;
  return access_ == nullptr || access_->allows_ports(static_cast<std::uint16_t>(port), count);
}

// Message for a denied access. A count above one adds the span's byte count, so a wide access
// shows how far it reached.
static std::string forbidden_ports(std::uint32_t port, unsigned count) {
  return "port " + base::hex(port, 4) + (count > 1 ? " (" + std::to_string(count) + " bytes)" : "") +
         " is not among the ports this driver may touch";
}

Driver::~Driver() = default;

std::uint64_t Driver::open() {
  // Contexts come from a counter that only rises, so a closed handle's number is not handed out
  // again.
  const std::uint64_t context = next_context_++;
  files_.emplace(context, File{});
  return context;
}

void Driver::close(std::uint64_t context) {
  const auto it = files_.find(context);
  // An unknown or already closed context is ignored.
  if (it == files_.end()) return;
  const std::size_t released = it->second.mappings.size();
  // last_file_ is told before the erase, while the File still exists, since device_control finds
  // handles through it.
  last_file_.forget(context);
  // Erasing the File drops its MappedViews with it, so closing releases every mapping the handle
  // still held. The journal line is written only when there were some.
  files_.erase(it);
  if (released != 0) {
    journal_.record(Source::driver, "close", "handle closed with " + std::to_string(released) + " mapping(s)",
                    "released");
  }
}

std::size_t Driver::mapping_count() const {
  std::size_t n = 0;
  for (const auto& [context, file] : files_) n += file.mappings.size();
  return n;
}

const Driver::Entry* Driver::handlers() noexcept {
  // Built once on first use as a function-local static, and indexed by function number.
  static const auto table = [] {
    // A fixed entry needs the in and out sizes to equal its two numbers exactly. An echoed entry
    // needs in == out and at least the first number, and the buffer goes back at the same size.
    constexpr Sizes kBlock{Sizes::Kind::fixed, kRequestBlockSize, kRequestBlockSize, "request block"};
    constexpr Sizes kFifo{Sizes::Kind::echoed, kFifoHeaderSize, kFifoHeaderSize, "transfer buffer"};
    constexpr Sizes kCommands{Sizes::Kind::echoed, 0, 0, "command list"};
    constexpr Sizes kIdentify{Sizes::Kind::fixed, kIdentifyRequestSize, kIdentifySize, "identify request"};
    constexpr Sizes kScanCode{Sizes::Kind::fixed, kScanCodeRequestSize, 0, "scan code request"};
    // Numbers given no handler below stay value-initialized with a null handler, which
    // device_control refuses as an unknown function.
    std::array<Entry, function::kCount> t{};
    t[function::kReadPortB] = {&Driver::read_port, kBlock};
    t[function::kReadPortW] = {&Driver::read_port, kBlock};
    t[function::kReadPortL] = {&Driver::read_port, kBlock};
    t[function::kWritePortB] = {&Driver::write_port, kBlock};
    t[function::kWritePortW] = {&Driver::write_port, kBlock};
    t[function::kWritePortL] = {&Driver::write_port, kBlock};
    t[function::kPortControl] = {&Driver::port_control, kCommands};
    t[function::kReadFifoB] = {&Driver::transfer_fifo, kFifo};
    t[function::kWriteFifoB] = {&Driver::transfer_fifo, kFifo};
    t[function::kReadFifoW] = {&Driver::transfer_fifo, kFifo};
    t[function::kWriteFifoW] = {&Driver::transfer_fifo, kFifo};
    t[function::kIdentify] = {&Driver::identify, kIdentify};
    t[function::kPutScanCode] = {&Driver::put_scan_code, kScanCode};
    t[function::kMap] = {&Driver::map, kBlock};
    t[function::kUnmap] = {&Driver::unmap, kBlock};
    return t;
  }();
  return table.data();
}

Completion Driver::device_control(std::uint64_t context, std::uint32_t code, std::span<std::uint8_t> buffer,
                                  std::uint32_t in_size, std::uint32_t out_size) {
  File* const file = last_file_.find(files_, context);
  const std::optional<std::uint32_t> number = decode_control_code(flavour_, code);
  // A closed handle, an undecodable code, a number without a handler, and a buffer shorter than
  // either size all give the same ERROR_INVALID_FUNCTION, before any fault is consulted.
  if (file == nullptr || !number || *number >= function::kCount || handlers()[*number].handler == nullptr ||
      buffer.size() < std::max(in_size, out_size)) {
    journal_.record(Source::driver, "unknown request", "control code " + base::hex(code, 8), "refused",
                    ERROR_INVALID_FUNCTION, true);
    return Completion{ERROR_INVALID_FUNCTION, 0};
  }
  // Fault injection comes before the size check, so a planned fault fires even on a request whose
  // sizes would be refused.
  if (const auto error = faults_.check_driver_request(function_name(*number))) {
    // An injected success stands for a driver that answers without doing
    // the work: the caller gets its own input back.
    if (*error == ERROR_SUCCESS) {
      journal_.record(Source::driver, std::string(function_name(*number)), "", "answered without work", 0, false,
                      true);
      // Nothing is written into the buffer, so the out_size bytes reported are whatever the caller
      // sent.
      return Completion{ERROR_SUCCESS, out_size};
    }
    journal_.record(Source::driver, std::string(function_name(*number)), "", "failed", *error, true, true);
    return Completion{*error, 0};
  }
  const Entry& entry = handlers()[*number];
  const Sizes& sizes = entry.sizes;
  // Example: a FIFO call with in 10 and out 10 fits if 10 is at least kFifoHeaderSize, but one
  // with in 10 and out 8 never fits. A block call fits only with both sizes equal to
  // kRequestBlockSize.
  const bool fits = sizes.kind == Sizes::Kind::fixed ? in_size == sizes.in && out_size == sizes.out
                                                     : in_size == out_size && in_size >= sizes.in;
  if (!fits) {
    return refuse(*number, ERROR_INVALID_PARAMETER,
                  std::string(sizes.what) + " of " + std::to_string(in_size) + "/" + std::to_string(out_size) + " bytes");
  }
  // Call carries the handle's File and the checked sizes, so a handler can rely on the buffer
  // holding at least in_size and out_size bytes.
  Call call{*file, buffer, in_size, out_size};
  return (this->*entry.handler)(call, *number);
}

// Every refusal is journaled as failed with the error's name, and reports zero bytes returned.
Completion Driver::refuse(std::uint32_t function, std::uint32_t error, std::string_view why) {
  journal_.record(Source::driver, std::string(function_name(function)), std::string(why),
                  std::string("refused (") + error_name(error) + ")", error, true);
  return Completion{error, 0};
}

Completion Driver::map(Call& call, std::uint32_t function) {
  RequestBlock block(call.buffer);
  const std::uint32_t physical = block.word(word::kMapPhysical);
  const std::uint32_t length = block.word(word::kMapLength);
  const std::string what = "physical " + base::hex(physical, 8) + ", " + std::to_string(length) + " bytes";
  // Checks go from the request itself, to this handle's count, to the machine's permission, and
  // only then to memory, so a refused request maps nothing.
  if (!mappable(physical, length)) return refuse(function, ERROR_ACCESS_DENIED, what + " (outside the BIOS data area)");
  if (call.file.mappings.size() >= kMaxMappingsPerHandle) {
    return refuse(function, ERROR_NOT_ENOUGH_MEMORY, what + " (too many mappings on this handle)");
  }
  if (access_ != nullptr && !access_->allows_map()) {
    return refuse(function, ERROR_ACCESS_DENIED, what + " (this machine's BIOS data area cannot be read)");
  }
  std::optional<MappedView> view = pc_.memory().map(physical, length);
  if (!view) return refuse(function, ERROR_NOT_ENOUGH_MEMORY, what + " (no address below 4 GiB)");
  // The view's address goes back in the block as a 32-bit word. A later unmap must name this same
  // address with the same length.
  block.set_word(word::kMapAddress, static_cast<std::uint32_t>(view->address()));
  journal_.record(Source::driver, "map", what, "mapped at " + base::hex(view->address(), 8));
  // From here the handle's File holds the view, until unmap or close.
  call.file.mappings.push_back(std::move(*view));
  return Completion{ERROR_SUCCESS, kRequestBlockSize};
}

Completion Driver::unmap(Call& call, std::uint32_t function) {
  RequestBlock block(call.buffer);
  const std::uint32_t address = block.word(word::kMapAddress);
  const std::uint32_t length = block.word(word::kMapLength);
  const std::string what = "address " + base::hex(address, 8) + ", " + std::to_string(length) + " bytes";
  auto& mappings = call.file.mappings;
  // Only a mapping this handle made, named by its exact address and length.
  const auto it = std::find_if(mappings.begin(), mappings.end(), [&](const MappedView& v) {
    // Both values must match: the same address with another length is not found and gets
    // ERROR_INVALID_PARAMETER.
    return v.address() == address && v.length() == length;
  });
  if (it == mappings.end()) return refuse(function, ERROR_INVALID_PARAMETER, what + " (not mapped on this handle)");
  // Erasing drops the view, which ends the mapping.
  mappings.erase(it);
  journal_.record(Source::driver, "unmap", what, "released");
  return Completion{ERROR_SUCCESS, kRequestBlockSize};
}

Completion Driver::read_port(Call& call, std::uint32_t function) {
  RequestBlock block(call.buffer);
  const std::uint32_t port = block.word(word::kPort);
  // An out-of-range port is a bad parameter. This keeps it apart from a port in range that access
  // refuses.
  if (port > 0xFFFFu) return refuse(function, ERROR_INVALID_PARAMETER, "port " + base::hex(port) + " beyond the I/O space");
  const Width width = port_width(function);
  if (!allows(port, static_cast<unsigned>(width))) {
    return refuse(function, ERROR_ACCESS_DENIED, forbidden_ports(port, static_cast<unsigned>(width)));
  }
  // The width decides how many bytes the bus reads. The value comes back in the block's value
  // word, and the whole block is returned.
  const std::uint32_t value = pc_.bus().read(static_cast<std::uint16_t>(port), width);
  block.set_word(word::kValue, value);
  note_port_access(journal_, format_read_port, function, port, width, value);
  return Completion{ERROR_SUCCESS, kRequestBlockSize};
}

Completion Driver::write_port(Call& call, std::uint32_t function) {
  RequestBlock block(call.buffer);
  const std::uint32_t port = block.word(word::kPort);
  const std::uint32_t value = block.word(word::kValue);
  const Width width = port_width(function);
  if (port > 0xFFFFu) return refuse(function, ERROR_INVALID_PARAMETER, "port " + base::hex(port) + " beyond the I/O space");
  // A value wider than the access was not zero-extended by its sender.
  if ((value & ~all_ones(width)) != 0) {
    return refuse(function, ERROR_INVALID_PARAMETER, "value " + base::hex(value, 8) + " wider than the access");
  }
  if (!allows(port, static_cast<unsigned>(width))) {
    return refuse(function, ERROR_ACCESS_DENIED, forbidden_ports(port, static_cast<unsigned>(width)));
  }
  pc_.bus().write(static_cast<std::uint16_t>(port), width, value);
  note_port_access(journal_, format_write_port, function, port, width, value);
  return Completion{ERROR_SUCCESS, kRequestBlockSize};
}

Completion Driver::transfer_fifo(Call& call, std::uint32_t function) {
  const bool words = function == function::kReadFifoW || function == function::kWriteFifoW;
  const bool reading = function == function::kReadFifoB || function == function::kReadFifoW;
  const std::uint32_t element = words ? 2u : 1u;
  // FIFO header: the port as 16 bits at offset 0 and the element count at offset 2. A 16-bit port
  // cannot go beyond the I/O space, so no range check precedes allows.
  const std::uint16_t port = load_le16(call.buffer, 0);
  const std::uint16_t count = load_le16(call.buffer, 2);
  // The header's count must describe exactly the buffer that came with it.
  const std::uint32_t size = kFifoHeaderSize + element * count;
  if (call.in_size != size) {
    return refuse(function, ERROR_INVALID_PARAMETER,
                  "count " + std::to_string(count) + " does not fit a buffer of " + std::to_string(call.in_size));
  }
  const Width width = words ? Width::word : Width::byte;
  // Every element goes through the same port, so only one element's width needs allowing.
  if (!allows(port, element)) return refuse(function, ERROR_ACCESS_DENIED, forbidden_ports(port, element));
  PortBus& bus = pc_.bus();
  // Reads overwrite the buffer after the header in place, which is why the request is echoed and
  // size bytes are returned. Writes take their elements from the same place.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kFifoHeaderSize + std::size_t{i} * element;
    if (reading) {
      const std::uint32_t value = bus.read(port, width);
      if (words) {
        store_le16(call.buffer, at, static_cast<std::uint16_t>(value));
      } else {
        call.buffer[at] = static_cast<std::uint8_t>(value);
      }
    } else {
      bus.write(port, width, words ? load_le16(call.buffer, at) : call.buffer[at]);
    }
  }
  journal_.record(Source::driver, {.format = format_fifo,
                                   .name = function_name(function).data(),
                                   .values = {port, count, words ? 1u : 0u}});
  return Completion{ERROR_SUCCESS, size};
}

Completion Driver::port_control(Call& call, std::uint32_t function) {
  // The list must be whole commands, no more than kMaxCommands of them. An empty list passes, runs
  // nothing and is reported as complete.
  if (call.in_size % kCommandSize != 0 || call.in_size / kCommandSize > kMaxCommands) {
    return refuse(function, ERROR_INVALID_PARAMETER, "command list of " + std::to_string(call.in_size) + " bytes");
  }
  const std::uint32_t count = call.in_size / kCommandSize;
  // Checked whole before the first command runs, so that a list naming a
  // port it may not touch touches none.
  if (const auto element = forbidden_command(call.buffer, count)) {
    const std::uint16_t port = load_le16(call.buffer, std::size_t{*element} * kCommandSize + 2);
    return refuse(function, ERROR_ACCESS_DENIED, "command " + std::to_string(*element) + ": " + forbidden_ports(port, 1));
  }
  // going turns false for good once a command stops the list.
  bool going = true;
  std::uint32_t carried_out = 0;
  const std::uint64_t started = clock_.now_us();
  for (std::uint32_t i = 0; i < count; ++i) {
    // Each command is kCommandSize bytes: byte 0 holds the code with flag bits, byte 1 the value,
    // and bytes 2 and 3 the port as 16 bits. Results are written back into the command.
    const auto element = call.buffer.subspan(std::size_t{i} * kCommandSize, kCommandSize);
    if (!going) {
      // Commands after a stop keep their code but get only kSkipped, so the caller sees which ones
      // never ran.
      element[0] = static_cast<std::uint8_t>((element[0] & command::kCodeMask) | command::kSkipped);
      continue;
    }
    const std::uint64_t spent = clock_.now_us() - started;
    // The list shares one budget of kListLimitUs from its start. A command reached after the
    // budget is gone gets zero time, so a wait or delay there times out at once and stops the
    // list.
    going = run_command(element, spent < command::kListLimitUs ? command::kListLimitUs - spent : 0);
    // This also counts the command that stopped the list, since it was run.
    ++carried_out;
  }
  journal_.record(Source::driver, {.format = format_port_control,
                                   .name = function_name(function).data(),
                                   .values = {count, carried_out, going ? 1u : 0u}});
  // The whole list goes back with each command's flags and values filled in.
  return Completion{ERROR_SUCCESS, call.in_size};
}

std::optional<std::uint32_t> Driver::forbidden_command(std::span<const std::uint8_t> list, std::uint32_t count) const {
  // With no access restrictions, no command can be forbidden.
  if (access_ == nullptr) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto element = list.subspan(std::size_t{i} * kCommandSize, kCommandSize);
    const std::uint8_t code = element[0] & command::kCodeMask;
    // A nop names no port, and a delay's port field is its length.
    if (code > command::kDelay) break;  // the list stops here
    if (code == command::kNop || code == command::kDelay) continue;
    // Returns the index of the first command whose port is refused; the refusal message names it.
    if (!allows(load_le16(element, 2), 1)) return i;
  }
  return std::nullopt;
}

// On a virtual clock nothing changes between a device's own events, so the
// polls before the next one would all read what the last one read. They are
// skipped, the clock moved on by as much as they would have taken: the first
// poll at or after the event (or the one that gives up) then happens at the
// very time it would have. A real clock's time passes by itself; there every
// poll is made.
void Driver::skip_polls_that_see_nothing(std::uint16_t port, std::uint64_t gives_up_us) {
  if (!clock_.is_virtual()) return;
  // One poll: the wait's pause, then the read's I/O cycle.
  constexpr std::uint64_t kPoll = command::kPollUs + PortBus::kIoCycleUs;
  const std::uint64_t now = clock_.now_us();
  const std::uint64_t until = std::min(pc_.bus().next_change_us(port, now), gives_up_us);
  // There is nothing to skip when the change, or the give-up time, is at most one poll away.
  if (until <= now + kPoll) return;
  // Example: with until exactly 10 polls ahead, polls is 10 and the clock moves 9 polls, so the
  // wait loop's next pause and read land on until itself. At 9.5 polls ahead, polls also rounds up
  // to 10, and the tenth poll comes just after the change.
  const std::uint64_t polls = (until - now + kPoll - 1) / kPoll;  // the one that sees it, and those before
  // One poll fewer than counted is skipped, leaving the last one for the wait loop to make, so its
  // read sees the change.
  clock_.advance_us((polls - 1) * kPoll);
}

// Inlined into the list's loop, its one caller: a call per element costs
// as much as a read or write it carries out.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline bool Driver::run_command(std::span<std::uint8_t> element, std::uint64_t time_left_us) {
  // code has the flag bits dropped. value is the data byte, a mask for waits and bit changes, and
  // port is a delay's length in microseconds.
  const std::uint8_t code = element[0] & command::kCodeMask;
  const std::uint8_t value = element[1];
  const std::uint16_t port = load_le16(element, 2);
  PortBus& bus = pc_.bus();
  // finish rewrites byte 0 as the bare code plus the given flags, replacing any flags the caller
  // left in.
  const auto finish = [&](std::uint8_t flags) { element[0] = static_cast<std::uint8_t>(code | flags); };
  const auto read = [&] { return static_cast<std::uint8_t>(bus.read(port, Width::byte)); };
  switch (code) {
    case command::kNop: break;
    // A read leaves the byte in the value field.
    case command::kRead: element[1] = read(); break;
    case command::kWrite: bus.write(port, Width::byte, value); break;
    case command::kSetBits:
    case command::kClearBits: {
      const std::uint8_t now = read();
      // A read, modify and write, with the byte written reported in the value field. For example,
      // now 0x30 with value 0x05 writes 0x35 to set and 0x30 to clear.
      const auto next = static_cast<std::uint8_t>(code == command::kSetBits ? (now | value) : (now & ~value));
      bus.write(port, Width::byte, next);
      element[1] = next;
      break;
    }
    case command::kWaitSet:
    case command::kWaitClear: {
      // With no budget left, the wait reports a timeout without a single read and is not marked
      // done.
      if (time_left_us == 0) {
        finish(command::kTimeout);
        return false;
      }
      const std::uint64_t start = clock_.now_us();
      // The wait uses its own limit unless the list has less time left.
      const std::uint64_t limit = std::min(command::kWaitLimitUs, time_left_us);
      for (;;) {
        const std::uint8_t now = read();
        element[1] = now;
        // Any bit of the mask counts as set: WaitSet ends when one of them is 1, and WaitClear
        // only when all of them are 0.
        const bool set = (now & value) != 0;
        if (set == (code == command::kWaitSet)) break;
        if (clock_.now_us() - start >= limit) {
          // A wait that used its full own limit is reported as done and timed out, with the last
          // read byte kept.
          if (limit == command::kWaitLimitUs) {
            finish(command::kDone | command::kTimeout);
          } else {
            // Cut short by the list's limit, it did not have its own time:
            // not done, and its mask kept, so that it can be sent again.
            element[1] = value;
            finish(command::kTimeout);
          }
          return false;
        }
        // Before the pause, the virtual clock jumps past polls that could not see a change. The
        // give-up time passed is start + limit, so a skip never passes the deadline.
        skip_polls_that_see_nothing(port, start + limit);
        clock_.advance_us(command::kPollUs);
      }
      break;
    }
    case command::kDelay:
      // A delay longer than the time left is not begun at all.
      if (port > time_left_us) {
        finish(command::kTimeout);
        return false;
      }
      clock_.stall_us(port);
      break;
    // An unknown code is marked kInvalid and stops the list.
    default: finish(command::kInvalid); return false;
  }
  // Every command that reaches this point is marked kDone and lets the list go on.
  finish(command::kDone);
  return true;
}

}  // namespace korlix::machine::korlixhw
