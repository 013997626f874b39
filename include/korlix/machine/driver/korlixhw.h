// The stand-in KORLIXHW driver: answers the component's requests against the
// emulated PC. It validates every request before it reads a field, never
// reads or writes outside the buffers it was given, and releases what a
// handle mapped when the handle closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <korlix/machine/driver/protocol.h>
#include <korlix/machine/last_found.h>
#include <korlix/machine/physical_memory.h>
#include <korlix/machine/windows/release.h>

namespace korlix::machine {
class Clock;
class Pc;
class Journal;
class FaultPlan;
}  // namespace korlix::machine

namespace korlix::machine::korlixhw {

// The outcome of a request: a Win32 error code (0 for success) and the number
// of bytes of the buffer to hand back to the caller.
struct Completion {
  std::uint32_t error = 0;
  std::uint32_t information = 0;
};

// What the machine the driver runs on lets it do: whether it may start, and
// which ports and which memory it may touch. Without one (the emulated PC)
// everything is open; the host platform keeps the driver to the ports a user
// allowed and refuses the start where the process cannot reach them.
class Access {
 public:
  struct Refusal {
    std::uint32_t error = 0;  // the Win32 error the start fails with
    std::string why;          // in words a user can act on
  };
  virtual ~Access() = default;
  // Called as the driver is loaded: nothing when it may run.
  virtual std::optional<Refusal> start() = 0;
  // Whether the `count` ports from `port` on may be touched.
  virtual bool allows_ports(std::uint16_t port, unsigned count) const = 0;
  // Whether the BIOS data area can be mapped here.
  virtual bool allows_map() const = 0;
  // Drives beyond the legacy ATA channels (behind AHCI, say) that the
  // machine reaches another way: the n-th one's IDENTIFY DEVICE block. None
  // by default.
  enum class OtherDrive : std::uint8_t { absent, refused, identified };
  virtual OtherDrive identify_other_drive(std::size_t n, std::span<std::uint8_t> block) {
    (void)n;
    (void)block;
    return OtherDrive::absent;
  }

 protected:
  Access() = default;
  Access(const Access&) = default;
  Access& operator=(const Access&) = default;
};

class Driver {
 public:
  // At most this many live mappings per handle: a caller looping on the map
  // request cannot exhaust the process's address space.
  static constexpr std::size_t kMaxMappingsPerHandle = 16;

  // `access` (may be null: all open) must outlive the driver.
  Driver(Pc& pc, Clock& clock, Journal& journal, FaultPlan& faults, Flavour flavour, Access* access = nullptr);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // A new per-handle context, and its end (releasing its mappings).
  std::uint64_t open();
  void close(std::uint64_t context);

  // One buffered request: `buffer` holds the input in its first `in_size`
  // bytes and is large enough for both input and output; the driver writes
  // its output there and says in the completion how many bytes are output.
  Completion device_control(std::uint64_t context, std::uint32_t code, std::span<std::uint8_t> buffer,
                            std::uint32_t in_size, std::uint32_t out_size);

  std::size_t mapping_count() const;
  Flavour flavour() const noexcept { return flavour_; }

 private:
  struct File {
    std::vector<MappedView> mappings;
  };
  struct Call {
    File& file;
    std::span<std::uint8_t> buffer;
    std::uint32_t in_size;
    std::uint32_t out_size;
  };
  using Handler = Completion (Driver::*)(Call&, std::uint32_t function);
  // The buffer sizes a function takes, checked once before its handler runs:
  // exactly `in` and `out` bytes, or (echoed) the same size both ways and at
  // least `in`, for the requests whose length their contents give.
  struct Sizes {
    enum class Kind : std::uint8_t { fixed, echoed };
    Kind kind;
    std::uint32_t in;
    std::uint32_t out;
    const char* what;  // the buffer, as a refusal names it
  };
  struct Entry {
    Handler handler = nullptr;
    Sizes sizes{};
  };

  Completion map(Call& call, std::uint32_t function);
  Completion unmap(Call& call, std::uint32_t function);
  Completion read_port(Call& call, std::uint32_t function);
  Completion write_port(Call& call, std::uint32_t function);
  Completion transfer_fifo(Call& call, std::uint32_t function);
  Completion port_control(Call& call, std::uint32_t function);
  // Carries out one command element in place; false when the rest of the
  // list must be skipped.
  // `time_left_us`: what the list may still spend in waits and delays.
  bool run_command(std::span<std::uint8_t> element, std::uint64_t time_left_us);
  void skip_polls_that_see_nothing(std::uint16_t port, std::uint64_t gives_up_us);
  Completion identify(Call& call, std::uint32_t function);
  Completion put_scan_code(Call& call, std::uint32_t function);

  Completion refuse(std::uint32_t function, std::uint32_t error, std::string_view why);
  bool allows(std::uint32_t port, unsigned count) const;
  // The ports of a command list that the driver may not touch: the first
  // element naming one, or nothing.
  std::optional<std::uint32_t> forbidden_command(std::span<const std::uint8_t> list, std::uint32_t count) const;
  static const Entry* handlers() noexcept;

  Pc& pc_;
  Clock& clock_;
  Journal& journal_;
  FaultPlan& faults_;
  Flavour flavour_;
  Access* access_;
  std::map<std::uint64_t, File> files_;
  LastFound<std::uint64_t, File> last_file_;  // a program sends its requests on one handle
  std::uint64_t next_context_ = 1;
};

}  // namespace korlix::machine::korlixhw
