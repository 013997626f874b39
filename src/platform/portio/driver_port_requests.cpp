/*
 * Carries out a trapped port instruction as driver requests sent through DeviceIoControl. perform
 * resets the progress count and picks a path by kind and width. IN and OUT go as one request block
 * holding the port and value; byte and word string runs go as FIFO requests in chunks; doubleword
 * runs go one element at a time. send counts a reply shorter than its buffer as a failure, so each
 * path stops at the first request that did not complete.
 */
#include <korlix/platform/driver_port_requests.h>

#include <algorithm>
#include <cstring>

#include <korlix/base/width_mask.h>

namespace korlix::platform::port {
namespace {

using Kind = TrappedPortInstruction::Kind;
namespace fn = korlixhw::function;

// The request of each width, reading and writing: bytes, words, doublewords.
constexpr std::uint32_t kReadFunction[] = {fn::kReadPortB, fn::kReadPortW, fn::kReadPortL};
constexpr std::uint32_t kWriteFunction[] = {fn::kWritePortB, fn::kWritePortW, fn::kWritePortL};

// Width 1 gives 0 and 2 gives 1; anything else gives 2, so width 4 picks the doubleword request.
constexpr unsigned width_index(unsigned width) { return width == 1 ? 0 : width == 2 ? 1 : 2; }

// One request; its answer fills the whole buffer it was given, or the
// request did not do what was asked.
bool send(Backend& system, win32::HANDLE device, std::uint32_t function, void* data, std::uint32_t size) {
  win32::DWORD returned = 0;
  // One buffer carries both the request and its answer, and the control code is always built for
  // the NT flavour.
  if (system.DeviceIoControl(device, korlixhw::control_code(win32::Flavour::nt, function), data, size, data, size,
                             &returned, nullptr) == win32::kFalse) {
    return false;
  }
  // A driver that answers 8 of 16 bytes counts as failed, and the error is set here because
  // DeviceIoControl itself reported success.
  if (returned == size) return true;
  system.SetLastError(win32::ERROR_INVALID_FUNCTION);
  return false;
}

// Element `i` of a string instruction's run, as the processor walks it.
std::uint8_t* element(const TrappedPortInstruction& t, std::size_t i) {
  auto* first = static_cast<std::uint8_t*>(t.buffer);
  // With the direction flag set, the run walks downward: element 2 of a word run lies 4 bytes
  // below the buffer's address.
  return t.descending ? first - i * t.width : first + i * t.width;
}

}  // namespace

bool DriverPortRequests::single(Backend& system, win32::HANDLE device, Kind kind, unsigned width,
                                std::uint16_t port, std::uint32_t& value) {
  // The block is zeroed, so words the request does not use go out as 0.
  std::array<std::uint32_t, korlixhw::kRequestBlockSize / 4> block{};
  block[korlixhw::word::kPort] = port;
  const bool reading = kind == Kind::in || kind == Kind::ins;
  if (!reading) block[korlixhw::word::kValue] = base::low_bytes(value, width);
  const std::uint32_t function = (reading ? kReadFunction : kWriteFunction)[width_index(width)];
  if (!send(system, device, function, block.data(), korlixhw::kRequestBlockSize)) return false;
  // The value is written only for a read that succeeded; on failure it keeps what it held.
  if (reading) value = base::low_bytes(block[korlixhw::word::kValue], width);
  return true;
}

bool DriverPortRequests::fifo(Backend& system, win32::HANDLE device, TrappedPortInstruction& t) {
  const bool reading = t.kind == Kind::ins;
  const std::uint32_t function =
      t.width == 1 ? (reading ? fn::kReadFifoB : fn::kWriteFifoB) : (reading ? fn::kReadFifoW : fn::kWriteFifoW);
  // Element data follows a header of the port and then the count, two bytes each.
  std::uint8_t* data = transfer_.data() + korlixhw::kFifoHeaderSize;
  for (std::size_t done = 0; done < t.count;) {
    // Each request carries at most kMaxFifoElements elements; a longer run goes as several
    // requests, with the header rewritten for each.
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(t.count - done, kMaxFifoElements));
    std::memcpy(transfer_.data(), &t.port, 2);
    std::memcpy(transfer_.data() + 2, &n, 2);
    if (!reading) {
      for (std::size_t i = 0; i < n; ++i) std::memcpy(data + i * t.width, element(t, done + i), t.width);
    }
    // The size is the header plus n elements, so send's full-reply check requires the driver to
    // answer every element.
    if (!send(system, device, function, transfer_.data(), korlixhw::kFifoHeaderSize + n * t.width)) return false;
    if (reading) {
      for (std::size_t i = 0; i < n; ++i) std::memcpy(element(t, done + i), data + i * t.width, t.width);
    }
    done += n;
    // Updated after each chunk, so after a failure t.done counts only the elements that earlier
    // chunks completed.
    t.done = done;
  }
  return true;
}

bool DriverPortRequests::perform(Backend& system, win32::HANDLE device, TrappedPortInstruction& t) {
  t.done = 0;
  switch (t.kind) {
    case Kind::in:
    case Kind::out: return single(system, device, t.kind, t.width, t.port, t.value);
    case Kind::ins:
    case Kind::outs:
      // Byte and word runs go as FIFO requests.
      if (t.width != 4) return fifo(system, device, t);
      // The driver has no double-word runs: one request per element,
      // stopping at the first that failed.
      return perform_until_refused(
          t,
          [&](std::uint16_t port, unsigned width, std::uint32_t& value) {
            return single(system, device, Kind::in, width, port, value);
          },
          [&](std::uint16_t port, unsigned width, std::uint32_t value) {
            return single(system, device, Kind::out, width, port, value);
          });
  }
  // Reached only for a kind that is none of the four.
  return false;
}

}  // namespace korlix::platform::port
