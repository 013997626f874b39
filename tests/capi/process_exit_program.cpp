// A program's end as C programs meet it, one scenario per run:
//   atexit   an atexit handler, registered before the library was first
//            used, reads a port, closes and destroys its korlix_t; it runs
//            after the library's own statics would have ended.
//   thread   main returns while another thread still reads ports; the
//            program runs this scenario in forty children of its own, as the
//            end races with the reads differently each time.
// Exits 0 when every call made during the end did what it was asked or
// failed with an error; a crash, or a failure reported as success, is not.
#include <korlix.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

korlix_t* g_korlix = nullptr;

// A call may succeed or fail with a code; a zero return without one would be
// a failure reported as nothing.
bool sound(std::int32_t result) { return result != 0 || korlix_last_error() != 0; }

void close_at_exit() {
  std::uint8_t value = 0;
  const bool read = korlix_get_port_b(g_korlix, 0x379, &value) != 0;
  const bool closed = korlix_close_driver(g_korlix) != 0;
  korlix_destroy(g_korlix);
  if (!read || !closed) {
    std::fprintf(stderr, "at exit: read %d, close %d: %s\n", read, closed, korlix_error_text(korlix_last_error()));
    std::_Exit(1);
  }
}

int at_exit_scenario() {
  std::atexit(close_at_exit);
  g_korlix = korlix_create();
  if (g_korlix == nullptr || korlix_open_driver(g_korlix) == 0) return 1;
  std::uint8_t value = 0;
  return korlix_get_port_b(g_korlix, 0x379, &value) != 0 ? 0 : 1;
}

std::atomic<bool> g_reading{false};

[[noreturn]] void read_forever() {
  korlix_t* k = korlix_create();
  if (k == nullptr || korlix_open_driver(k) == 0) std::_Exit(1);
  g_reading = true;
  for (;;) {
    std::uint8_t value = 0;
    std::uint8_t block[64];
    if (!sound(korlix_get_port_b(k, 0x379, &value)) || !sound(korlix_set_port_b(k, 0x378, value)) ||
        !sound(korlix_read_port_fifo(k, 0x379, sizeof block, block))) {
      std::_Exit(3);
    }
  }
}

int thread_scenario() {
  std::thread reader(read_forever);
  reader.detach();
  while (!g_reading) std::this_thread::yield();
  return 0;  // the reader still runs while the program ends
}

int children(const char* self, const char* scenario, int count) {
  for (int i = 0; i < count; ++i) {
    char* argv[] = {const_cast<char*>(self), const_cast<char*>(scenario), const_cast<char*>("child"), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) return 1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return 1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "run %d of %s ended with %s %d\n", i + 1, scenario,
                   WIFSIGNALED(status) ? "signal" : "status",
                   WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
      return 1;
    }
  }
  std::printf("%s: %d runs ended cleanly\n", scenario, count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool child = argc > 2 && std::strcmp(argv[2], "child") == 0;
  if (argc > 1 && std::strcmp(argv[1], "atexit") == 0) return child ? at_exit_scenario() : children(argv[0], "atexit", 1);
  if (argc > 1 && std::strcmp(argv[1], "thread") == 0) return child ? thread_scenario() : children(argv[0], "thread", 40);
  std::fprintf(stderr, "usage: %s atexit|thread\n", argv[0]);
  return 2;
}
