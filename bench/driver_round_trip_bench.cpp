// What the real KORLIXHW.SYS adds to a request: GetPortB of the FIFO card's
// scratch register (a request that reads one port) against the round trip
// of an empty request (a FIFO read of no elements: checked and answered by
// the driver, no port touched), timed in turns in the same run. The goal:
// the port read costs at most 1.2 times the empty round trip.
//
// A Windows program, for the real system: under Wine, run it with
//   ./scripts/wine-driver build/windows-x64/bin/korlix_driver_bench.exe [ROUNDS]
// which puts the driver in place with the emulated PC beneath it.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <Port_32.h>
#include <korlix/korlixhw/protocol.h>
#include <korlix/platform/backend.h>

namespace {

using namespace korlix;  // NOLINT(google-build-using-namespace)
using Clock = std::chrono::steady_clock;

constexpr Port_32::Word kScratch = 0x307;
constexpr std::uint16_t kFifo = 0x300;
constexpr int kPerTurn = 50;
constexpr double kGoal = 1.2;

int fail(const char* what) {
  std::fprintf(stderr, "korlix_driver_bench: %s\n", what);
  return 1;
}

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The driver's handle of its own, for the empty requests.
class Device {
 public:
  explicit Device(platform::Backend& system)
      : system_(system),
        handle_(system.CreateFileA(korlixhw::kDevicePath, win32::GENERIC_READ | win32::GENERIC_WRITE,
                                   win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr, win32::OPEN_EXISTING,
                                   win32::FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Device() {
    if (open()) system_.CloseHandle(handle_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  bool open() const { return handle_ != win32::invalid_handle_value(); }

  // A FIFO read of no elements: the header alone goes in and comes back.
  bool empty_request() {
    std::array<std::uint8_t, korlixhw::kFifoHeaderSize> header{};
    std::memcpy(header.data(), &kFifo, 2);
    win32::DWORD returned = 0;
    return system_.DeviceIoControl(handle_, korlixhw::control_code(win32::Flavour::nt, korlixhw::function::kReadFifoB),
                                   header.data(), header.size(), header.data(), header.size(), &returned,
                                   nullptr) != win32::kFalse;
  }

 private:
  platform::Backend& system_;
  win32::HANDLE handle_;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  if (rounds <= 0) return fail("usage: korlix_driver_bench [ROUNDS]");
  platform::Backend& system = platform::current();
  if (std::string_view(system.name()) != "windows") {
    return fail("this measures the real driver: run it with KORLIX_PLATFORM=windows (./scripts/wine-driver does)");
  }
  Port_32::TKorlix korlix(nullptr);
  if (!korlix.OpenDriver()) return fail("OpenDriver failed: is KORLIXHW.SYS in place?");
  Device device(system);
  if (!device.open()) return fail("the driver's device does not open");

  Clock::duration port_time{};
  Clock::duration empty_time{};
  for (int round = 0; round < rounds; ++round) {
    // Each turn reads back what was written before it, so that a read that
    // reached no port shows.
    const auto expected = static_cast<Port_32::Byte>(0x40 + round);
    korlix.SetPortB(kScratch, expected);
    auto start = Clock::now();
    for (int i = 0; i < kPerTurn; ++i) {
      if (korlix.GetPortB(kScratch) != expected) return fail("GetPortB did not read back what was written");
    }
    port_time += Clock::now() - start;
    start = Clock::now();
    for (int i = 0; i < kPerTurn; ++i) {
      if (!device.empty_request()) return fail("the empty request failed");
    }
    empty_time += Clock::now() - start;
  }
  korlix.CloseDriver();

  const double n = static_cast<double>(rounds) * kPerTurn;
  const double port_us = microseconds(port_time) / n;
  const double empty_us = microseconds(empty_time) / n;
  const double ratio = port_us / empty_us;
  std::printf("bench KORLIXHW.SYS: GetPortB %.1f us, empty request %.1f us, ratio %.3f (goal <= %.1f: %s)\n", port_us,
              empty_us, ratio, kGoal, ratio <= kGoal ? "met" : "missed");
  return std::fflush(stdout) == 0 ? 0 : fail("could not write the result");
}
