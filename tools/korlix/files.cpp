#include "files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <sys/fsuid.h>
#include <unistd.h>
#endif

namespace korlix::cli {
namespace {

std::string why(int error) { return error != 0 ? std::strerror(error) : "an error of the stream"; }

// A file the caller names is opened with the caller's own rights: a setuid
// or setgid korlix must not read or write a file its user could not. (A
// file capability such as cap_sys_rawio gives no rights over files.) The
// filesystem ids are the calling thread's alone (Linux), so no other thread
// loses its privilege meanwhile.
class AsCaller {
 public:
  AsCaller() noexcept {
#if defined(__linux__)
    // setfsuid answers the previous id whether or not it changed it: asking
    // again tells.
    ::setfsgid(::getgid());
    ::setfsuid(::getuid());
    if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != ::getuid() ||
        static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) != ::getgid()) {
      refused_ = EPERM;
    }
#endif
  }
  ~AsCaller() {
#if defined(__linux__)
    ::setfsuid(::geteuid());
    ::setfsgid(::getegid());
#endif
  }
  AsCaller(const AsCaller&) = delete;
  AsCaller& operator=(const AsCaller&) = delete;
  // Why the caller's rights could not be taken, or 0.
  int refused() const noexcept { return refused_; }

 private:
  int refused_ = 0;
};

// `path` opened in `mode` with the caller's rights; null with errno set.
std::FILE* open_as_caller(const std::string& path, const char* mode) {
  const AsCaller caller;
  if (caller.refused() != 0) {
    errno = caller.refused();
    return nullptr;
  }
  return std::fopen(path.c_str(), mode);
}

}  // namespace

InputFile read_input(const std::string& path, std::size_t limit) {
  InputFile in;
  if (path.empty()) {
    in.error = "no file named";
    return in;
  }
  const bool standard = path == "-";
  std::FILE* file = standard ? stdin : open_as_caller(path, "rb");
  if (file == nullptr) {
    in.error = "cannot open " + path + ": " + why(errno);
    return in;
  }
  std::array<std::uint8_t, 64 * 1024> chunk{};
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), file);
    if (in.bytes.size() + n > limit) {
      in.error = (standard ? std::string("standard input") : path) + " holds more than " + std::to_string(limit) +
                 " bytes";
      break;
    }
    in.bytes.insert(in.bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    if (n < chunk.size()) {
      // A directory opens, and its first read fails.
      if (std::ferror(file) != 0) in.error = "cannot read " + path + ": " + why(errno);
      break;
    }
  }
  if (!standard) std::fclose(file);
  if (!in.error.empty()) in.bytes.clear();
  return in;
}

std::string write_output(const std::string& path, std::span<const std::uint8_t> bytes) {
  if (path.empty()) return "no file named";
  const bool standard = path == "-";
  std::FILE* file = standard ? stdout : open_as_caller(path, "wb");
  if (file == nullptr) return "cannot write " + path + ": " + why(errno);
  std::string error;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
    error = "cannot write " + path + ": " + why(errno);
  }
  if (!standard && std::fclose(file) != 0 && error.empty()) error = "cannot write " + path + ": " + why(errno);
  return error;
}

}  // namespace korlix::cli
