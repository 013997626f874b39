// What the QEMU proof runs in the guest besides korlix itself:
//
//   korlix_guest_probe linger SECONDS
//       opens the driver on the host platform, reads LPT1's status, closes
//       the driver, says "closed", and lives on for SECONDS: meanwhile the
//       kernel's printer driver must be able to print on that port.
//   korlix_guest_probe timing ioperm|ppdev
//       times GetPortB on LPT1's status register through the driver against
//       the bare access on the same port: IN under ioperm, or ppdev's
//       PPRSTATUS on LPT1's /dev/parportN, and prints the ratio, with what
//       reading the clock costs there (the journal stamps each entry).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <Port_32.h>
#include <korlix/host/host_platform.h>
#include <korlix/platform/port_instructions.h>

namespace {

constexpr std::uint16_t kStatus = 0x379;
constexpr int kRounds = 20000;

using Clock = std::chrono::steady_clock;

// Nanoseconds per call of `access`, the best of three runs of kRounds.
template <class Access>
double nanoseconds_per(Access&& access) {
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) access();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kRounds;
    if (ns < best) best = ns;
  }
  return best;
}

// The ppdev device of the kernel's parallel port at 0x378 (888).
std::string lpt1_device() {
  for (int n = 0; n < 8; ++n) {
    const std::string dir = "/proc/sys/dev/parport/parport" + std::to_string(n);
    std::FILE* f = std::fopen((dir + "/base-addr").c_str(), "r");
    if (f == nullptr) continue;
    unsigned base = 0;
    const bool read = std::fscanf(f, "%u", &base) == 1;
    std::fclose(f);
    if (read && base == 0x378) return "/dev/parport" + std::to_string(n);
  }
  return "/dev/parport0";
}

int linger(int seconds) {
  korlix::host::HostPlatform host;
  korlix::platform::ScopedBackend use(host);
  Port_32::TKorlix k(nullptr);
  if (!k.OpenDriver()) {
    std::fprintf(stderr, "korlix_guest_probe: OpenDriver failed\n");
    return 2;
  }
  std::printf("LPT1 busy: %d\n", k.GetLPTBusy() ? 1 : 0);
  k.CloseDriver();
  std::printf("closed\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::printf("ended\n");
  return 0;
}

// The driver path: GetPortB on the host platform, as korlix sends it.
double driver_path() {
  korlix::host::HostPlatform host;
  korlix::platform::ScopedBackend use(host);
  Port_32::TKorlix k(nullptr);
  if (!k.OpenDriver()) {
    std::fprintf(stderr, "korlix_guest_probe: OpenDriver failed\n");
    std::exit(2);
  }
  volatile unsigned sink = 0;
  const double ns = nanoseconds_per([&] { sink = sink + k.GetPortB(kStatus); });
  k.CloseDriver();
  return ns;
}

int timing(std::string_view how) {
  double bare = 0;
  if (how == "ioperm") {
    if (::ioperm(kStatus, 1, 1) != 0) {
      std::perror("ioperm");
      return 2;
    }
    volatile unsigned sink = 0;
    bare = nanoseconds_per([&] { sink = sink + korlix::platform::port::in8(kStatus); });
    ::ioperm(kStatus, 1, 0);
  } else {
    const std::string device = lpt1_device();
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::ioctl(fd, PPCLAIM) != 0) {
      std::perror(device.c_str());
      return 2;
    }
    volatile unsigned sink = 0;
    bare = nanoseconds_per([&] {
      unsigned char status = 0;
      ::ioctl(fd, PPRSTATUS, &status);
      sink = sink + status;
    });
    ::ioctl(fd, PPRELEASE);
    ::close(fd);
  }
  const double driver = driver_path();
  volatile std::int64_t ticks = 0;
  const double clock = nanoseconds_per([&] { ticks = ticks + Clock::now().time_since_epoch().count(); });
  std::printf("timing %s: bare %.0f ns, GetPortB %.0f ns, ratio %.2f (a clock reading: %.0f ns)\n",
              std::string(how).c_str(), bare, driver, driver / bare, clock);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "linger" && argc == 3) return linger(std::atoi(argv[2]));
  if (what == "timing" && argc == 3) return timing(argv[2]);
  std::fprintf(stderr, "usage: korlix_guest_probe linger SECONDS | timing ioperm|ppdev\n");
  return 2;
}
