/*
 * Builds the process's default emulated platform: the default machine run in real time with a
 * bounded journal, published through g_default so that default_platform can find it once made.
 * default_disk fills in one emulated ATA disk's identity and geometry.
 */
#include <atomic>

#include <korlix/emulated/platform.h>

#include "../core/default_backend.h"

namespace korlix::emulated {
namespace {

std::atomic<EmulatedPlatform*> g_default{nullptr};

// A program that never looks at the journal should not keep every call of a
// long run in memory.
constexpr std::size_t kDefaultJournalCapacity = 4096;

}  // namespace

MachineConfig default_machine() { return MachineConfig{}; }

machine::AtaDiskModel default_disk() {
  machine::AtaDiskModel disk;
  disk.model = "KORLIX EMULATED ATA DISK";
  disk.serial = "KX0000000001";
  disk.firmware = "1.00";
  disk.cylinders = 1024;
  disk.heads = 16;
  disk.sectors_per_track = 63;
  disk.buffer_type = 3;
  disk.buffer_sectors = 256;
  disk.ecc_bytes = 4;
  disk.max_multiple = 0x8010;
  disk.double_word_io = true;
  return disk;
}

EmulatedPlatform* default_platform() noexcept { return g_default.load(std::memory_order_acquire); }

}  // namespace korlix::emulated

namespace korlix::platform {

std::unique_ptr<Backend> make_default_backend() {
  emulated::MachineConfig config = emulated::default_machine();
  config.real_time = true;
  config.journal_capacity = emulated::kDefaultJournalCapacity;
  auto backend = std::make_unique<emulated::EmulatedPlatform>(config);
  // Stored with release, so a thread that loads it with acquire in default_platform sees the fully
  // built platform.
  emulated::g_default.store(backend.get(), std::memory_order_release);
  return backend;
}

}  // namespace korlix::platform
