// What the QEMU proof runs in the guest besides korlix itself:
//
//   korlix_guest_probe linger SECONDS
//       opens the driver on the host platform, reads LPT1's status, closes
//       the driver, says "closed", and lives on for SECONDS: meanwhile the
//       kernel's printer driver must be able to print on that port.
//   korlix_guest_probe timing ioperm|ppdev|direct
//       times GetPortB on LPT1's status register through the driver against
//       the bare access on the same port: IN under ioperm, or ppdev's
//       PPRSTATUS on LPT1's /dev/parportN, and prints the ratio, with what
//       reading the clock costs there (the journal stamps each entry);
//       direct: the process's own IN, which faults and the driver carries
//       out (no thread holds the privilege between accesses), against the
//       same IN under ioperm held.
//   korlix_guest_probe privilege
//       as root, with LPT1 reached by port instructions: opens the driver;
//       a worker makes a request, another its own IN (which the driver
//       carries out); a child made by fork, one by posix_spawn and one by
//       system() try a native IN meanwhile, and after CloseDriver both
//       workers do. One line each, "faulted" or "ran"; exit 0 when every one
//       faulted.
//   korlix_guest_probe try-in
//       a native IN of LPT1's status: exits 1 when it faults, 0 when it ran.
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <linux/ppdev.h>
#include <spawn.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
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

// The driver open on the host platform, as korlix opens it; the probe ends
// (exit 2) where it cannot be.
struct OpenDriver {
  OpenDriver() {
    if (!k.OpenDriver()) {
      std::fprintf(stderr, "korlix_guest_probe: OpenDriver failed\n");
      std::exit(2);
    }
  }
  korlix::host::HostPlatform host;
  korlix::platform::ScopedBackend use{host};
  Port_32::TKorlix k{nullptr};
};

int linger(int seconds) {
  OpenDriver open;
  Port_32::TKorlix& k = open.k;
  std::printf("LPT1 busy: %d\n", k.GetLPTBusy() ? 1 : 0);
  k.CloseDriver();
  std::printf("closed\n");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  std::printf("ended\n");
  return 0;
}

// A native IN faulting: where the port trap does not carry it out, the
// fault reaches this handler, installed before the trap, which jumps back.
thread_local sigjmp_buf* t_jump = nullptr;

void on_fault(int) {
  if (t_jump != nullptr) siglongjmp(*t_jump, 1);
  _exit(3);
}

void catch_faults() {
  struct sigaction action {};
  action.sa_handler = on_fault;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
}

bool native_in_faults() {
  sigjmp_buf jump;
  t_jump = &jump;
  if (sigsetjmp(jump, 1) != 0) {
    t_jump = nullptr;
    return true;
  }
  volatile unsigned value = korlix::platform::port::in8(kStatus);
  (void)value;
  t_jump = nullptr;
  return false;
}

int try_in() {
  catch_faults();
  return native_in_faults() ? 1 : 0;
}

// A child's try-in by its exit status: whether its IN faulted.
const char* child_result(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return "faulted";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "ran";
  return "failed otherwise";
}

int privilege() {
  catch_faults();  // before the platform's trap, which passes on what it does not carry out
  OpenDriver open;
  Port_32::TKorlix& k = open.k;
  std::atomic<int> ready{0};
  std::atomic<bool> closed{false};
  bool request_worker_faulted = false;
  bool direct_worker_faulted = false;
  bool direct_worker_was_served = false;
  std::thread requests([&] {
    (void)k.GetPortB(kStatus);
    ++ready;
    while (!closed) std::this_thread::yield();
    request_worker_faulted = native_in_faults();
  });
  std::thread direct([&] {
    direct_worker_was_served = !native_in_faults();  // the driver carries it out
    ++ready;
    while (!closed) std::this_thread::yield();
    direct_worker_faulted = native_in_faults();
  });
  while (ready != 2) std::this_thread::yield();
  int failures = 0;
  const auto report = [&](const char* what, const char* result) {
    std::printf("%s: %s\n", what, result);
    if (std::string_view(result) != "faulted") ++failures;
  };
  std::printf("the direct path while the driver runs: %s\n", direct_worker_was_served ? "served" : "refused");
  if (!direct_worker_was_served) ++failures;
  // Children, while the driver is open.
  std::fflush(stdout);
  const pid_t forked = fork();
  if (forked == 0) _exit(native_in_faults() ? 1 : 0);
  int status = 0;
  waitpid(forked, &status, 0);
  report("a child made by fork", child_result(status));
  char self[] = "/korlix/bin/korlix_guest_probe";
  char try_in_arg[] = "try-in";
  char* argv[] = {self, try_in_arg, nullptr};
  pid_t spawned = 0;
  if (posix_spawn(&spawned, self, nullptr, nullptr, argv, environ) == 0) {
    waitpid(spawned, &status, 0);
    report("a child made by posix_spawn", child_result(status));
  } else {
    report("a child made by posix_spawn", "not started");
  }
  status = std::system("/korlix/bin/korlix_guest_probe try-in");
  report("a child made by system()", child_result(status));
  k.CloseDriver();
  closed = true;
  requests.join();
  direct.join();
  report("after CloseDriver, the worker that made requests", request_worker_faulted ? "faulted" : "ran");
  report("after CloseDriver, the worker that used the direct path", direct_worker_faulted ? "faulted" : "ran");
  return failures == 0 ? 0 : 1;
}

// LPT1's status read on an open driver: GetPortB, as korlix sends it, or
// (direct) the process's own IN, which faults and the driver carries out.
double timed_read(bool direct) {
  if (direct) catch_faults();
  OpenDriver open;
  Port_32::TKorlix& k = open.k;
  volatile unsigned sink = 0;
  const double ns = direct ? nanoseconds_per([&] { sink = sink + korlix::platform::port::in8(kStatus); })
                           : nanoseconds_per([&] { sink = sink + k.GetPortB(kStatus); });
  k.CloseDriver();
  return ns;
}

int timing(std::string_view how) {
  double bare = 0;
  if (how == "ioperm" || how == "direct") {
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
  const double driver = timed_read(how == "direct");
  volatile std::int64_t ticks = 0;
  const double clock = nanoseconds_per([&] { ticks = ticks + Clock::now().time_since_epoch().count(); });
  std::printf("timing %s: bare %.0f ns, %s %.0f ns, ratio %.2f (a clock reading: %.0f ns)\n",
              std::string(how).c_str(), bare, how == "direct" ? "trapped IN" : "GetPortB", driver, driver / bare, clock);
  if (how == "ioperm") {
    // What a request's window of privilege is made of, each pair as it
    // takes it and gives it back.
    const double grant = nanoseconds_per([] {
      ::ioperm(kStatus, 1, 1);
      ::ioperm(kStatus, 1, 0);
    });
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    const double hold = nanoseconds_per([&] {
      pthread_sigmask(SIG_BLOCK, &all, &saved);
      pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    });
    std::printf("timing window: ioperm granted and given back %.0f ns, signals held off and let through %.0f ns\n",
                grant, hold);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "linger" && argc == 3) return linger(std::atoi(argv[2]));
  if (what == "timing" && argc == 3) return timing(argv[2]);
  if (what == "privilege" && argc == 2) return privilege();
  if (what == "try-in" && argc == 2) return try_in();
  std::fprintf(stderr, "usage: korlix_guest_probe linger SECONDS | timing ioperm|ppdev|direct | privilege | try-in\n");
  return 2;
}
