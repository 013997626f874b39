// Descriptors the library opens for itself (the emulated PC's memory, the
// host's /dev/mem, /dev/parportN, /dev/sdX). A program started with standard
// input, output or error closed would otherwise find such a descriptor at 0,
// 1 or 2, and what it then prints would land in the emulated PC's memory or
// a device, or the memory's bytes on its terminal. POSIX only.
#pragma once

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace korlix::base {

// `fd` itself when it is above 2 (or negative: a failed open, passed on);
// else a close-on-exec duplicate above 2, the original closed. -1 with errno
// when no descriptor is free.
inline int above_standard_streams(int fd) noexcept {
  if (fd < 0 || fd > 2) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

// A descriptor of the library's own, above 2, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(above_standard_streams(fd)) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Hands the descriptor over to an owner of another kind.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace korlix::base
