// The KORLIXHW driver: everything it decides, written once for each of its
// homes. It validates every request before it reads a field, never reads or
// writes outside the buffer it was given, holds a command list to its time
// and size, keeps what each handle mapped and releases it when the handle
// closes. It reaches the machine only through Hardware, and a failure there
// fails the request with the machine's error.
//
// Freestanding: no heap, no exceptions, no RTTI, nothing of the standard
// library that allocates. Per-handle state lives in a FileState the home
// keeps (a kernel: the file object's context).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <korlix/korlixhw/access.h>
#include <korlix/korlixhw/event.h>
#include <korlix/korlixhw/hardware.h>
#include <korlix/korlixhw/protocol.h>

namespace korlix::korlixhw {

// At most this many live mappings per handle: a caller looping on the map
// request cannot exhaust the process's address space.
inline constexpr std::size_t kMaxMappingsPerHandle = 16;

// The outcome of a request: a Win32 error code (0 for success) and the number
// of bytes of the buffer to hand back to the caller.
struct Completion {
  Status error = kSuccess;
  std::uint32_t information = 0;
};

// What the driver keeps for one open handle.
struct FileState {
  std::array<Mapping, kMaxMappingsPerHandle> mappings{};
  std::size_t mapping_count = 0;
  Caller caller = Caller::other;
};

// The function a control code asks for when it is one this driver answers,
// or nothing: what a home needs to name a request before it is carried out.
std::optional<std::uint32_t> answered_function(Flavour flavour, std::uint32_t code) noexcept;

class Driver {
 public:
  // `log` (may be null) hears of every request; both must outlive the driver.
  // Constant-initialised where it is a global of a kernel, which runs no
  // constructors of its own accord.
  constexpr Driver(Hardware& hardware, Flavour flavour, Log* log = nullptr) noexcept
      : hardware_(hardware), log_(log), flavour_(flavour) {}
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  // DriverEntry and DriverUnload: the machine's start and stop. The start
  // takes the administrator's settings, as the home read them (they need
  // not outlive the call), and refuses with ERROR_INVALID_DATA when one
  // cannot be read. A home closes every handle before the stop.
  Status start(const Settings& settings = {}) noexcept;
  void stop() noexcept { hardware_.stop(); }
  // Why the last start failed, in words (a setting, or the machine's own
  // reason), or null.
  const char* start_refusal() const noexcept;
  // The LPT table the map request shows: the firmware's entries, each empty
  // one filled by a port found that it did not list. Set by the start.
  const LptWords& lpt_table() const noexcept { return lpt_; }
  // Whom the device lets in, from the start on: a home gives its device
  // these openers and no others.
  const DeviceAccess& device_access() const noexcept { return access_; }

  // A handle opens with nothing mapped, for the caller the home saw; an
  // opener who is neither an administrator nor of the allowed group is
  // refused (ERROR_ACCESS_DENIED). Its close releases what it mapped.
  Status open(FileState& file, Caller caller) noexcept;
  void close(FileState& file) noexcept;

  // One buffered request on `file` (null: a handle the home does not know):
  // `buffer` holds the input in its first `in_size` bytes and is large
  // enough for input and output; the driver writes its output there and
  // says in the completion how many bytes are output.
  Completion device_control(FileState* file, std::uint32_t code, std::span<std::uint8_t> buffer, std::uint32_t in_size,
                            std::uint32_t out_size) noexcept;

  Flavour flavour() const noexcept { return flavour_; }

 private:
  struct Call {
    FileState& file;
    std::span<std::uint8_t> buffer;
    std::uint32_t in_size;
    std::uint32_t out_size;
    std::uint32_t function;
  };
  using Handler = Completion (Driver::*)(Call&);
  // The buffer sizes a function takes, checked once before its handler runs:
  // exactly `in` and `out` bytes, or (echoed) the same size both ways and at
  // least `in`, for the requests whose length their contents give.
  struct Sizes {
    enum class Kind : std::uint8_t { fixed, echoed };
    Kind kind;
    std::uint32_t in;
    std::uint32_t out;
  };
  struct Entry {
    Handler handler = nullptr;
    Sizes sizes{};
  };
  static const std::array<Entry, function::kCount>& handlers() noexcept;
  friend std::optional<std::uint32_t> answered_function(Flavour flavour, std::uint32_t code) noexcept;

  Completion map(Call& call);
  Completion unmap(Call& call);
  Completion list_parallel_ports(Call& call);
  Completion read_port(Call& call);
  Completion write_port(Call& call);
  Completion transfer_fifo(Call& call);
  Completion port_control(Call& call);
  Completion identify(Call& call);
  Completion put_scan_code(Call& call);

  // Carries out one command element in place. `list_started_us`: when the
  // list began, on the machine's clock, against which its waits and delays
  // are held to the list's limit. Continues the list, stops it (the element
  // says why), or fails the request with a machine's error.
  struct Step {
    bool going = true;
    Status failure = kSuccess;
  };
  Step run_command(std::uint8_t* element, std::uint64_t list_started_us) noexcept;
  // A wait or a delay of a list, the elements that take time.
  Step run_timed_command(std::uint8_t* element, std::uint64_t list_started_us) noexcept;
  // A plain read or write, which a list's runs are made of.
  static bool plain_access(const std::uint8_t* element) noexcept {
    const std::uint8_t code = command_code(element);
    return code == command::kRead || code == command::kWrite;
  }
  // The run of plain accesses from `element` to `run_end`, each marked done
  // as the machine carries it out; `element` moves past those. A failure
  // fails the request with the machine's error, `element` on the one that
  // failed.
  Status run_plain(std::uint8_t*& element, std::uint8_t* run_end) noexcept;
  // The element of a list naming a port the caller may not touch, if any,
  // and why.
  struct Forbidden {
    std::uint32_t element;
    Why why;
  };
  std::optional<Forbidden> forbidden_command(const FileState& file, std::span<const std::uint8_t> list,
                                             std::uint32_t count) const noexcept;
  bool allows(std::uint32_t port, unsigned count) const noexcept {
    return port <= 0xFFFFu && port + count <= 0x10000u && hardware_.allows(static_cast<std::uint16_t>(port), count);
  }
  // Why the caller of `file` may not touch the `count` ports from `port`:
  // the machine does not give them (forbidden_ports), or they are not the
  // users' (users_ports); Why::none when it may.
  Why reach(const FileState& file, std::uint32_t port, unsigned count) const noexcept {
    if (!allows(port, count)) return Why::forbidden_ports;
    if (file.caller != Caller::administrator && !users_ports_.allows(static_cast<std::uint16_t>(port), count)) {
      return Why::users_ports;
    }
    return Why::none;
  }
  // Refuses a port the caller may not touch, for `why`.
  Completion refuse_port(std::uint32_t function, Why why, std::uint32_t port, unsigned count) noexcept;
  // Refuses the start: the setting from `source` holds `item`, which `what`
  // says is wrong.
  Status refuse_start(const char* source, std::string_view item, const char* what) noexcept;

  // The machine's calls, each reported when it fails. Inline: a command
  // list makes one for each of its elements.
  Status in(std::uint32_t function, std::uint16_t port, unsigned width, std::uint32_t& value) noexcept {
    const Status status = hardware_.in(port, width, value);
    return status == kSuccess ? status : hardware_failed(function, HardwareCall::in, status, {port, width});
  }
  Status out(std::uint32_t function, std::uint16_t port, unsigned width, std::uint32_t value) noexcept {
    const Status status = hardware_.out(port, width, value);
    return status == kSuccess ? status : hardware_failed(function, HardwareCall::out, status, {port, width});
  }
  // Reports a failed machine call with the numbers its kind shows (a port
  // and width, a pause's microseconds, a physical range); returns its error.
  Status hardware_failed(std::uint32_t function, HardwareCall call, Status error,
                         std::array<std::uint32_t, 4> values) noexcept;

  void report(const Event& event) noexcept {
    if (log_ != nullptr) log_->report(event);
  }
  Completion refuse(std::uint32_t function, Status error, Why why, std::array<std::uint32_t, 4> values = {},
                    std::uint64_t address = 0) noexcept;

  Hardware& hardware_;
  Log* log_;
  Flavour flavour_;
  DeviceAccess access_{};
  PortList users_ports_{};
  LptWords lpt_{};
  // The parallel ports found at the start, in the order the home told them.
  std::array<ParallelPortFound, kMaxParallelPorts> found_{};
  std::size_t found_count_ = 0;
  const char* ports_source_ = "";
  std::array<char, 192> start_refusal_{};
};

}  // namespace korlix::korlixhw
