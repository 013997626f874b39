#include "standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "commands.h"

namespace korlix::cli {

void hold_closed_standard_streams() noexcept {
#if !defined(_WIN32)
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opened the other way round from the stream's own direction: the
    // lowest free descriptor is this one, as those below are open by now.
    const int held = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
#endif
}

int finish_standard_streams(int status) noexcept {
  // What stdio still holds goes out now; a write that failed before (once
  // the buffer filled) left the stream's error flag.
  errno = 0;
  int error = std::fflush(stdout) != 0 ? errno : 0;
  const bool failed_before = std::ferror(stdout) != 0;
  errno = 0;
  if (std::fclose(stdout) != 0 && error == 0) error = errno;
  const bool lost = error != 0 || failed_before;
  if (lost) {
    std::fprintf(stderr, "korlix: cannot write standard output: %s\n",
                 error != 0 ? std::strerror(error) : "a write failed");
  }
  const bool error_lost = std::fflush(stderr) != 0 || std::ferror(stderr) != 0;
  if (lost || error_lost) return status != kExitOk ? status : kExitFailed;
  return status;
}

}  // namespace korlix::cli
