// Reading a file that only root can have written: the administrator's word
// for a program that runs with more privilege than its user.
#include <korlix/host/system.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <korlix/base/descriptor.h>

namespace korlix::host {
namespace {

using base::Descriptor;

constexpr off_t kMaxTrustedFile = 64 * 1024;

// Why a file or directory with these facts cannot be trusted, or empty.
std::string distrust(const struct stat& facts, std::string_view what) {
  if (facts.st_uid != 0) return std::string(what) + " is not owned by root";
  if ((facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string(what) + " is writable by others than root";
  return {};
}

}  // namespace

TrustedFile read_trusted_file(const char* path) {
  TrustedFile file;
  const std::string_view whole = path;
  const std::size_t slash = whole.rfind('/');
  const std::string directory = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(whole.substr(0, slash));
  const std::string name(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
  const auto refuse = [&](std::string why) {
    file.refused = std::string(path) + ": " + why;
    return file;
  };

  // The file is opened inside the directory that was checked, so that
  // neither can be swapped for another between the check and the read.
  const Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno == ENOENT ? file : refuse(std::strerror(errno));
  struct stat facts {};
  if (::fstat(dir.get(), &facts) != 0) return refuse(std::strerror(errno));
  if (std::string why = distrust(facts, "its directory " + directory); !why.empty()) return refuse(why);

  const Descriptor fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return file;
    return refuse(errno == ELOOP ? "a symbolic link" : std::strerror(errno));
  }
  if (::fstat(fd.get(), &facts) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(facts.st_mode)) return refuse("not a regular file");
  if (std::string why = distrust(facts, "it"); !why.empty()) return refuse(why);
  if (facts.st_size > kMaxTrustedFile) return refuse("larger than 64 KiB");

  std::string text(static_cast<std::size_t>(facts.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(std::strerror(errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  file.text = std::move(text);
  return file;
}

}  // namespace korlix::host
