/*
 * Keeps one emulated PC per process in two globals. start_emulated_pc builds the PC and installs
 * it as the platform backend, and stop_emulated_pc tears it down. Every other function reaches the
 * PC through g_pc, so each one needs start_emulated_pc to have run first. Those functions read the
 * PC's memory and clock, and turn control-channel commands into text.
 */
#include "emulated_pc.h"

#include <memory>
#include <stdexcept>
#include <string>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/platform/backend.h>

namespace korlix::wine_test {
namespace {

std::unique_ptr<emulated::EmulatedPlatform> g_pc;
std::unique_ptr<platform::ScopedBackend> g_installed;

}  // namespace

void start_emulated_pc(std::string_view machine) {
  if (machine != "default" && machine != "today") {
    throw std::invalid_argument("no machine named \"" + std::string(machine) + "\"");
  }
  g_pc = std::make_unique<emulated::EmulatedPlatform>(machine == "today" ? emulated::today_machine()
                                                                         : emulated::default_machine());
  g_installed = std::make_unique<platform::ScopedBackend>(*g_pc);
}

// Resetting in this order drops the backend before the PC it was given.
void stop_emulated_pc() noexcept {
  g_installed.reset();
  g_pc.reset();
}

std::array<std::uint8_t, 0x100> bios_data_area() {
  std::array<std::uint8_t, 0x100> area{};
  // Offset i of the result is physical address 0x400 + i.
  for (std::uint32_t i = 0; i < area.size(); ++i) area[i] = g_pc->pc().memory().read8(0x400 + i);
  return area;
}

void stall_us(std::uint32_t microseconds) noexcept { g_pc->clock().stall_us(microseconds); }

std::uint64_t now_us() noexcept { return g_pc->clock().now_us(); }

std::string answer(const std::string& command) {
  machine::Journal& journal = g_pc->journal();
  if (command == "journal") {
    std::string text;
    for (const machine::JournalEntry& entry : journal.entries()) text += machine::format_entry(entry) + "\n";
    return text;
  }
  if (command == "clear") {
    journal.clear();
    return "cleared\n";
  }
  return "unknown command: " + command + "\n";
}

}  // namespace korlix::wine_test
