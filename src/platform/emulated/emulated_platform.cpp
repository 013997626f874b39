#include <korlix/emulated/emulated_platform.h>

#include <mutex>
#include <optional>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <korlix/base/hex.h>
#include <korlix/platform/trapped_instruction.h>

#include <korlix/emulated/emulated_hardware.h>

namespace korlix::emulated {
namespace {

const char* register_name(unsigned width) { return width == 1 ? "AL" : width == 2 ? "AX" : "EAX"; }
const char* string_suffix(unsigned width) { return width == 1 ? "B" : width == 2 ? "W" : "D"; }

// values: port, width in bytes, value, element count (string forms); the
// entry's name is the instruction's
void format_port_instruction(const machine::JournalEntry& entry, machine::JournalText& out) {
  const auto& v = entry.values;
  const auto width = static_cast<unsigned>(v[1]);
  const std::string port = "port " + base::hex(v[0], 4);
  const std::string_view name = entry.name;
  if (name == "IN") {
    out.call = std::string("IN ") + register_name(width);
    out.args = port;
    out.result = base::hex(v[2], 2 * static_cast<int>(width));
  } else if (name == "OUT") {
    out.call = std::string("OUT ") + register_name(width);
    out.args = port + ", value " + base::hex(v[2], 2 * static_cast<int>(width));
    out.result = "done";
  } else {
    out.call = std::string("REP ") + entry.name + string_suffix(width);
    out.args = port + ", " + std::to_string(v[3]) + " element(s)";
    out.result = "done";
  }
}

// Said with write(), which may run in a signal handler: the instruction
// then faults on, and without this the program would die with no word why.
void tell_interrupted_call() noexcept {
  static constexpr char kMessage[] =
      "korlix: a port instruction ran in a signal handler that interrupted this thread's own call to the "
      "platform (a driver request, perhaps), or waited over a second for another thread's; it cannot be "
      "performed on a machine in mid-change. Block the signal around driver requests, or use the direct "
      "path for both.\n";
#if defined(_WIN32)
  [[maybe_unused]] const int n = _write(2, kMessage, sizeof kMessage - 1);
#else
  [[maybe_unused]] const ssize_t n = write(2, kMessage, sizeof kMessage - 1);
#endif
}

}  // namespace

EmulatedPlatform::EmulatedPlatform(const MachineConfig& config)
    : InProcessPlatform(config), hardware_(std::make_unique<EmulatedHardware>(pc(), clock(), journal(), faults())) {
  install_driver(*hardware_);
}

EmulatedPlatform::~EmulatedPlatform() { remove_driver(); }

bool EmulatedPlatform::perform_trapped(platform::TrappedPortInstruction& t) {
  using Kind = platform::TrappedPortInstruction::Kind;
  if (!lock().lock_from_trap()) {
    tell_interrupted_call();
    return false;
  }
  std::lock_guard guard(lock(), std::adopt_lock);
  // In a signal handler the journal takes the entry without allocating and
  // tells its sinks later; elsewhere it goes as any call's does.
  std::optional<machine::Journal::Quiet> quiet;
  if (t.in_signal_handler) quiet.emplace(journal());
  machine::PortBus& bus = pc().bus();
  platform::perform(
      t, [&](std::uint16_t port, unsigned width) { return bus.read(port, machine::width_of(width)); },
      [&](std::uint16_t port, unsigned width, std::uint32_t value) { bus.write(port, machine::width_of(width), value); });
  const bool string_form = t.kind == Kind::ins || t.kind == Kind::outs;
  const char* name = t.kind == Kind::in ? "IN" : t.kind == Kind::out ? "OUT" : t.kind == Kind::ins ? "INS" : "OUTS";
  journal().record(machine::Source::cpu, {.format = format_port_instruction,
                                 .name = name,
                                 .values = {t.port, t.width, string_form ? 0u : t.value, string_form ? t.count : 1u}});
  return true;
}

}  // namespace korlix::emulated
