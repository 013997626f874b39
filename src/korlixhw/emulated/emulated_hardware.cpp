#include <korlix/emulated/emulated_hardware.h>

#include <array>
#include <new>
#include <string>

#include <korlix/machine/bios_data_area.h>
#include <korlix/korlixhw/pci_scan.h>
#include <korlix/machine/devices/ecp_registers.h>
#include <korlix/machine/devices/pci_bus.h>

namespace korlix::emulated {
namespace {

constexpr const char* kInjected = "injected by the fault plan";

}  // namespace

korlixhw::Status EmulatedHardware::ask_fault_plan(const char* call) noexcept {
  // The fault plan remembers names when asked to, and the journal keeps
  // text, which takes memory.
  try {
    const auto error = faults_.check_hardware_call(call);
    detail_ = error ? kInjected : nullptr;
    if (!error) return korlixhw::kSuccess;
    journal_.record(machine::Source::device, std::string("hardware.") + call, "", "failed", *error, true, true);
    return *error;
  } catch (const std::bad_alloc&) {
    detail_ = "no memory to check the fault plan";
    return win32::ERROR_NOT_ENOUGH_MEMORY;
  }
}

korlixhw::Status EmulatedHardware::in(std::uint16_t port, unsigned width, std::uint32_t& value) noexcept {
  if (!faults_.idle()) [[unlikely]] return in_under_faults(port, width, value);
  value = pc_.bus().read(port, machine::width_of(width));
  return korlixhw::kSuccess;
}

korlixhw::Status EmulatedHardware::out(std::uint16_t port, unsigned width, std::uint32_t value) noexcept {
  if (!faults_.idle()) [[unlikely]] return out_under_faults(port, width, value);
  pc_.bus().write(port, machine::width_of(width), value);
  return korlixhw::kSuccess;
}

// A command list's run straight on the bus: the same accesses in() and
// out() make, without a call for each. While the fault plan has rules,
// each access is asked of it as in() and out() ask.
korlixhw::Status EmulatedHardware::byte_run(std::span<std::uint8_t> elements, std::size_t& done) noexcept {
  if (!faults_.idle()) return Hardware::byte_run(elements, done);
  machine::PortBus& bus = pc_.bus();
  std::uint8_t* element = elements.data();
  std::uint8_t* const end = element + elements.size() / korlixhw::kCommandSize * korlixhw::kCommandSize;
  for (; element != end; element += korlixhw::kCommandSize) {
    const std::uint16_t port = korlixhw::command_port(element);
    if (korlixhw::command_code(element) == korlixhw::command::kRead) {
      element[1] = static_cast<std::uint8_t>(bus.read(port, machine::Width::byte));
    } else {
      bus.write(port, machine::Width::byte, element[1]);
    }
  }
  done = elements.size() / korlixhw::kCommandSize;
  return korlixhw::kSuccess;
}

[[gnu::noinline]]
korlixhw::Status EmulatedHardware::in_under_faults(std::uint16_t port, unsigned width, std::uint32_t& value) noexcept {
  if (const korlixhw::Status status = ask_fault_plan("in"); status != korlixhw::kSuccess) return status;
  value = pc_.bus().read(port, machine::width_of(width));
  return korlixhw::kSuccess;
}

[[gnu::noinline]]
korlixhw::Status EmulatedHardware::out_under_faults(std::uint16_t port, unsigned width, std::uint32_t value) noexcept {
  if (const korlixhw::Status status = ask_fault_plan("out"); status != korlixhw::kSuccess) return status;
  pc_.bus().write(port, machine::width_of(width), value);
  return korlixhw::kSuccess;
}

korlixhw::Status EmulatedHardware::stall_us(std::uint32_t microseconds) noexcept {
  if (const korlixhw::Status status = injected("stall"); status != korlixhw::kSuccess) return status;
  clock_.stall_us(microseconds);
  return korlixhw::kSuccess;
}

// On a virtual clock nothing changes between a device's own events, so the
// polls before the next one would all read what the last one read. They are
// passed over, the clock moved on by as much as they would have taken: the
// first poll at or after the event (or the one that gives up) then happens
// at the very time it would have. A real clock's time passes by itself;
// there every poll is made.
void EmulatedHardware::pass_quiet_polls(std::uint16_t port, std::uint64_t poll_us, std::uint64_t until_us) noexcept {
  if (!clock_.is_virtual()) return;
  // One poll: the pause, then the read's I/O cycle.
  const std::uint64_t poll = poll_us + machine::PortBus::kIoCycleUs;
  const std::uint64_t now = clock_.now_us();
  const std::uint64_t next = pc_.bus().next_change_us(port, now);
  const std::uint64_t until = next < until_us ? next : until_us;
  if (until <= now + poll) return;
  const std::uint64_t polls = (until - now + poll - 1) / poll;  // the one that sees it, and those before
  clock_.advance_us((polls - 1) * poll);
}

std::size_t EmulatedHardware::parallel_ports(std::span<korlixhw::ParallelPortFound> into) noexcept {
  std::size_t count = 0;
  // What the machine's firmware would describe: each port of the LPT table,
  // with its extended registers where a device answers there.
  for (const std::uint16_t base : machine::lpt_table(pc_.memory())) {
    if (base == 0 || count == into.size()) continue;
    const std::uint32_t extended = std::uint32_t{base} + machine::ecp_registers::kOffset;
    const bool has_extended = extended + machine::ecp_registers::kEcr <= 0xFFFFu &&
                              pc_.bus().device_at(static_cast<std::uint16_t>(extended)) != nullptr;
    into[count++] = korlixhw::ParallelPortFound{base, has_extended ? static_cast<std::uint16_t>(extended) : std::uint16_t{0}};
  }
  // Then the cards on the PCI bus, where the board has one, as a driver
  // finds them in configuration space; a port the table listed once stays
  // once.
  if (pc_.bus().device_at(machine::pci::kAddressPort) == nullptr) return count;
  std::array<korlixhw::ParallelPortFound, korlixhw::kMaxParallelPorts> cards{};
  korlixhw::Status status = korlixhw::kSuccess;
  const std::size_t found = korlixhw::find_pci_parallel_cards(*this, cards, status);
  return korlixhw::add_card_ports(into, count, std::span<const korlixhw::ParallelPortFound>(cards.data(), found));
}

korlixhw::LptWords EmulatedHardware::lpt_table() noexcept {
  return machine::lpt_table(pc_.memory());
}

korlixhw::Status EmulatedHardware::map(std::uint32_t physical, std::uint32_t length, const korlixhw::LptWords& table,
                                       korlixhw::Mapping& mapping) noexcept {
  if (const korlixhw::Status status = injected("map"); status != korlixhw::kSuccess) return status;
  const korlixhw::Status status = mappings_.map(physical, length, table, mapping);
  detail_ = mappings_.why();
  return status;
}

}  // namespace korlix::emulated
