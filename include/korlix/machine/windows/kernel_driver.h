// A driver as the emulated Windows loads it: what its I/O manager asks of a
// kernel driver (DriverEntry, IRP_MJ_CREATE, IRP_MJ_DEVICE_CONTROL with a
// system buffer, IRP_MJ_CLOSE, DriverUnload) and nothing of what the driver
// is. The machine only holds the driver file; whoever builds the machine
// says what loading it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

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

  // Whom the device lets in (NT family): the security identifiers of its
  // security descriptor's allow entries, as text ("S-1-5-32-544"). The I/O
  // manager opens the device for a token that holds one of them, and no
  // other.
  virtual std::vector<std::string> device_openers() const = 0;
  // A handle opens for an opener the device let in (`administrator`: its
  // token holds Administrators): a Win32 error (0: opened, `context` set).
  virtual std::uint32_t open(bool administrator, std::uint64_t& context) = 0;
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

// The values of the service's Parameters key, by name (AllowedGroup,
// Ports); what the driver reads there at its start.
using ServiceParameters = std::map<std::string, std::string>;

// What the driver file holds: the code that runs when it is loaded.
class DriverImage {
 public:
  struct Refusal {
    std::uint32_t error = 0;  // the Win32 error the start fails with
    std::string why;          // in words a user can act on
  };
  virtual ~DriverImage() = default;
  // Loads the driver for this Windows family (DriverEntry) with its
  // service's parameters: the running driver, or null with the refusal
  // filled in.
  virtual std::unique_ptr<KernelDriver> load(Flavour flavour, const ServiceParameters& parameters,
                                             Refusal& refusal) = 0;

 protected:
  DriverImage() = default;
  DriverImage(const DriverImage&) = default;
  DriverImage& operator=(const DriverImage&) = default;
};

}  // namespace korlix::machine
