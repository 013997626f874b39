// A driver as the emulated Windows loads it: what its I/O manager asks of a
// kernel driver (DriverEntry, IRP_MJ_CREATE, IRP_MJ_DEVICE_CONTROL with a
// system buffer, IRP_MJ_CLOSE, DriverUnload) and nothing of what the driver
// is. The machine only holds the driver file; whoever builds the machine
// says what loading it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <korlix/machine/windows/release.h>

namespace korlix::machine {

// The outcome of one request: a Win32 error code (0 for success) and how
// many bytes of the system buffer go back to the caller.
struct DriverCompletion {
  std::uint32_t error = 0;
  std::uint32_t information = 0;
};

class KernelDriver {
 public:
  // Unloading: the driver gives back what its start took.
  virtual ~KernelDriver() = default;

  // A handle opens (a context for it) and closes.
  virtual std::uint64_t open() = 0;
  virtual void close(std::uint64_t context) = 0;
  // One buffered request: `buffer` holds the input in its first `in_size`
  // bytes and is large enough for both; the driver writes its output there.
  virtual DriverCompletion device_control(std::uint64_t context, std::uint32_t code, std::span<std::uint8_t> buffer,
                                          std::uint32_t in_size, std::uint32_t out_size) = 0;
  // What its handles have mapped into the process and not yet released.
  virtual std::size_t mapping_count() const = 0;

 protected:
  KernelDriver() = default;
  KernelDriver(const KernelDriver&) = default;
  KernelDriver& operator=(const KernelDriver&) = default;
};

// What the driver file holds: the code that runs when it is loaded.
class DriverImage {
 public:
  struct Refusal {
    std::uint32_t error = 0;  // the Win32 error the start fails with
    std::string why;          // in words a user can act on
  };
  virtual ~DriverImage() = default;
  // Loads the driver for this Windows family (DriverEntry): the running
  // driver, or null with the refusal filled in.
  virtual std::unique_ptr<KernelDriver> load(Flavour flavour, Refusal& refusal) = 0;

 protected:
  DriverImage() = default;
  DriverImage(const DriverImage&) = default;
  DriverImage& operator=(const DriverImage&) = default;
};

}  // namespace korlix::machine
