// The trap on Linux: a process without I/O privilege gets SIGSEGV (from a
// general-protection fault, si_code SI_KERNEL) for a port instruction.

#include "instruction_emulation.h"

#include <signal.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace korlix::platform::port {
namespace {

std::mutex g_mutex;
unsigned g_holders = 0;
struct sigaction g_previous {};
std::uintptr_t g_page_size = 4096;  // read once when the trap goes in
// A pipe to probe memory through where the kernel's process_vm calls are
// refused (qemu-user, some sandboxes): write() from a byte and read() into it
// report EFAULT just the same. One probe at a time: a flag taken by spinning,
// held across a few system calls with every signal blocked. Made when the
// trap first goes in, kept for the life of the process.
int g_probe[2] = {-1, -1};
std::atomic_flag g_probing = ATOMIC_FLAG_INIT;

// Through the pipe: the byte at `at` written into it and (for writing) read
// back out onto `at`, so the memory keeps what it held. False for EFAULT.
bool probe_through_pipe(std::uintptr_t at, bool for_writing) {
  if (g_probe[0] < 0) return true;
  while (g_probing.test_and_set(std::memory_order_acquire)) {
  }
  auto* byte = reinterpret_cast<unsigned char*>(at);  // NOLINT(performance-no-int-to-ptr)
  bool usable = true;
  if (write(g_probe[1], byte, 1) != 1) {
    usable = errno != EFAULT;
  } else if (for_writing && read(g_probe[0], byte, 1) != 1) {
    usable = errno != EFAULT;
  }
  // Whatever is left in the pipe goes, so that the next probe starts empty.
  unsigned char spare = 0;
  while (read(g_probe[0], &spare, 1) == 1) {
  }
  g_probing.clear(std::memory_order_release);
  return usable;
}

constexpr std::uintptr_t kDirectionFlag = 0x400;

#if defined(__x86_64__)
constexpr int kIp = REG_RIP, kAx = REG_RAX, kDx = REG_RDX, kCx = REG_RCX, kSi = REG_RSI, kDi = REG_RDI;
#else
constexpr int kIp = REG_EIP, kAx = REG_EAX, kDx = REG_EDX, kCx = REG_ECX, kSi = REG_ESI, kDi = REG_EDI;
#endif

std::uintptr_t* reg(ucontext_t* uc, int index) {
  static_assert(sizeof(greg_t) == sizeof(std::uintptr_t));
  return reinterpret_cast<std::uintptr_t*>(&uc->uc_mcontext.gregs[index]);
}

// Hands a fault that is not ours to whoever handled it before us.
void pass_on(int signal, siginfo_t* info, void* context) {
  const struct sigaction previous = g_previous;
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // Default handling: restore it and return; the instruction faults again
  // and the process ends the way it would have without us.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGSEGV, &fallback, nullptr);
}

// A handler runs with its own signal blocked (and those of its mask);
// ordinary code seldom blocks any. Blocked signals in the interrupted code
// are taken as a handler's, to be safe: the instruction is then performed
// without allocating.
bool in_signal_handler(const sigset_t& interrupted) {
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGSEGV && sigismember(&interrupted, s) == 1) return true;
  }
  return false;
}

void on_fault(int signal, siginfo_t* info, void* context) {
  // The interrupted code may be between a call and its look at errno.
  const int saved_errno = errno;
  // The kernel enters a handler with the direction flag clear, as the ABI
  // wants, but qemu-user (which runs the 32-bit build on 64-bit-only kernels)
  // keeps the interrupted code's flag: after a trapped STD; REP INSB every
  // copy made in here would run backwards.
  asm volatile("cld" ::: "cc");
  auto* uc = static_cast<ucontext_t*>(context);
  if (info->si_code == SI_KERNEL) {
    CpuRegisters regs{reg(uc, kIp),  reg(uc, kAx), reg(uc, kDx), reg(uc, kCx), reg(uc, kSi), reg(uc, kDi),
                      (static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EFL]) & kDirectionFlag) != 0,
                      in_signal_handler(uc->uc_sigmask)};
    if (emulate_port_instruction(regs)) {
      errno = saved_errno;
      return;
    }
  }
  errno = saved_errno;
  pass_on(signal, info, context);
}

}  // namespace

// One byte of each page, copied through the kernel: it reports EFAULT for
// memory the process may not touch that way, where touching it here would
// fault inside the handler. Writable is asked by writing the byte back.
bool buffer_accessible(std::uintptr_t first, std::size_t bytes, bool for_writing) noexcept {
  if (bytes == 0) return true;
  const std::uintptr_t last = first + (bytes - 1);
  const pid_t self = getpid();
  for (std::uintptr_t page = first & ~(g_page_size - 1);; page += g_page_size) {
    const std::uintptr_t at = page < first ? first : page;
    unsigned char byte = 0;
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(at), 1};  // NOLINT(performance-no-int-to-ptr)
    if (process_vm_readv(self, &local, 1, &remote, 1, 0) != 1 ||
        (for_writing && process_vm_writev(self, &local, 1, &remote, 1, 0) != 1)) {
      if (errno == EFAULT) return false;
      // A system that refuses the call (a sandbox, an emulator without it)
      // cannot tell; the pipe can.
      if (!probe_through_pipe(at, for_writing)) return false;
    }
    if (last - page < g_page_size) return true;
  }
}

PortTrap::PortTrap() {
  std::lock_guard lock(g_mutex);
  if (g_holders++ != 0) return;
  if (const long size = sysconf(_SC_PAGESIZE); size > 0) g_page_size = static_cast<std::uintptr_t>(size);
  if (g_probe[0] < 0 && pipe2(g_probe, O_CLOEXEC | O_NONBLOCK) != 0) g_probe[0] = g_probe[1] = -1;
  struct sigaction action {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO;
  // No other signal's handler runs while an instruction is performed: a
  // port instruction in that handler would find the machine half changed.
  sigfillset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &g_previous);
}

PortTrap::~PortTrap() {
  std::lock_guard lock(g_mutex);
  if (--g_holders != 0) return;
  struct sigaction now {};
  sigaction(SIGSEGV, nullptr, &now);
  // Someone who took SIGSEGV over after us keeps it.
  if ((now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == on_fault) sigaction(SIGSEGV, &g_previous, nullptr);
}

bool PortTrap::installed() noexcept {
  std::lock_guard lock(g_mutex);
  return g_holders != 0;
}

}  // namespace korlix::platform::port
