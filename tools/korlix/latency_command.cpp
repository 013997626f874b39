// korlix lpt --latency: how long one write of a parallel port's data
// register takes on this machine by the chosen path, and beside it a bare
// driver round trip: the figures a trigger's timing rests on.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#if KORLIX_HAS_HOST_PLATFORM
#include <korlix/host/host_platform.h>
#endif
#include <korlix/inspect.h>
#include <korlix/ports_found.h>
#include "commands.h"
#include "port_operations.h"
#include "session.h"

namespace korlix::cli {
namespace {

constexpr std::uint32_t kDefaultWrites = 10000;
constexpr std::uint32_t kMaxWrites = 10'000'000;

// The i-th value written: patterns that move every data line.
constexpr std::uint8_t pattern(std::uint32_t i) { return (i & 1u) != 0 ? 0xAA : 0x55; }

struct Figures {
  double min = 0;
  double median = 0;
  double p99 = 0;
  double max = 0;
};

Figures figures_of(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  const auto at = [&](double share) {
    const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(us.size())));
    return us[std::min(us.size() - 1, rank == 0 ? 0 : rank - 1)];
  };
  return Figures{us.front(), at(0.5), at(0.99), us.back()};
}

// Each of `n` calls of `step(i)` timed on its own, in microseconds; stops
// at the first that fails.
template <class Step>
std::vector<double> time_each(std::uint32_t n, Step&& step) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> us;
  us.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Clock::time_point start = Clock::now();
    if (!step(i)) break;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return us;
}

void print_row(const char* what, const Figures& f) {
  std::printf(" %-24s %9.2f %9.2f %9.2f %9.2f\n", what, f.min, f.median, f.p99, f.max);
}

// On the Linux host, the same writes without the driver: a ppdev ioctl or
// an OUT under I/O privilege, as the port is reached.
void print_bare_writes(Session& session, Port_32::Word port, std::uint32_t writes) {
#if KORLIX_HAS_HOST_PLATFORM
  auto* host = dynamic_cast<host::HostPlatform*>(&session.pc());
  if (host == nullptr) return;
  std::vector<std::uint8_t> values(writes);
  for (std::uint32_t i = 0; i < writes; ++i) values[i] = pattern(i);
  if (!values.empty()) values.back() = 0;  // the lines end at rest
  std::vector<double> us(writes);
  bool ppdev = false;
  for (const host::ParallelRoute& route : host->parallel_routes()) ppdev = ppdev || (route.covers(port) && route.through_ppdev());
  const char* what = ppdev ? "bare ppdev ioctl" : "bare OUT";
  if (host->time_bare_writes(port, values, us)) {
    print_row(what, figures_of(us));
  } else {
    std::printf(" %s: the port could not be written without the driver\n", what);
  }
#else
  (void)session;
  (void)port;
  (void)writes;
#endif
}

}  // namespace

int run_lpt_latency(const CommandLine& line, unsigned number) {
  std::uint32_t writes = kDefaultWrites;
  if (!line.latency_writes.empty() && (!parse_number(line.latency_writes, kMaxWrites, writes) || writes == 0)) {
    std::fprintf(stderr, "korlix lpt: --latency wants a number of writes from 1 to %u\n", kMaxWrites);
    return kExitUsage;
  }
  Session session(line.machine);
  if (!session.open("lpt")) return kExitFailed;
  Port_32::TKorlix& k = session.korlix();
  k.SetHardAccess(!line.direct);
  if (!session.select_parallel_port(number, "lpt")) return kExitFailed;
  const Port_32::Word data = Port_32::TKorlixInspector::LPTBase(k);

  const std::uint64_t before = session.mark();
  // The lines back at 0 at the end.
  const std::vector<double> port_us = time_each(writes, [&](std::uint32_t i) {
    k.SetPortB(data, pattern(i));
    return true;
  });
  k.SetPortB(data, 0);
  if (session.refused_since(before, "korlix lpt: the writes to LPT" + std::to_string(number) + " failed")) {
    return kExitFailed;
  }
  const std::vector<double> trip_us = time_each(writes, [&](std::uint32_t) { return driver_round_trip(k); });

  std::printf("LPT%u at 0x%04X: %u writes of its data register %s\n", number, unsigned{data}, writes,
              line.direct ? "with port instructions in the process" : "through the driver");
  std::printf(" %-24s %9s %9s %9s %9s  (microseconds each)\n", "", "min", "median", "99th %", "max");
  print_row("SetPortB", figures_of(port_us));
  print_bare_writes(session, data, writes);
  if (trip_us.size() == writes) {
    print_row("empty driver round trip", figures_of(trip_us));
  } else {
    std::puts(" empty driver round trip: the driver did not answer the request");
  }
  return kExitOk;
}

}  // namespace korlix::cli
