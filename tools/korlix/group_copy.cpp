/*
 * Installs a copy of the running program for one group. install_group_copy checks for root,
 * resolves the group, and streams /proc/self/exe into a temporary file beside `path`. It then sets
 * owner root and that group, mode 0750 and a CAP_SYS_RAWIO file capability, syncs the file and
 * renames it over `path`. Descriptor and NewFile own the open descriptors and the temporary name,
 * so every early return closes what is open and unlinks the half-made copy. Each step reports
 * failure as text, and an empty string means success.
 */
#include "group_copy.h"

#include <endian.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace korlix::cli {
namespace {

// Joins the step's wording with the errno text, e.g. "making /x: Permission denied".
std::string failed(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// The group's id, by name or number.
std::optional<gid_t> group_id(const std::string& group) {
  // If the entry does not fit in 16384 bytes, getgrnam_r returns an error rather than a result,
  // and the code falls through to the numeric reading below.
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->gr_gid;
  }
  // A name found in the group database wins even when it is all digits. Otherwise only 1 to 9
  // decimal digits are taken, which keeps stoul from throwing and the value below 2^32: "1000"
  // gives 1000, while "", "-5" and "12a" give nullopt.
  if (group.empty() || group.find_first_not_of("0123456789") != std::string::npos || group.size() > 9) {
    return std::nullopt;
  }
  return static_cast<gid_t>(std::stoul(group));
}

// A descriptor, closed once.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const noexcept { return fd_; }
  // Closes at most once: after the first call fd_ is -1, so later calls and the destructor return
  // 0. This lets the caller check close's own result before the rename.
  int close() noexcept {
    const int result = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// The new file, removed unless it took the copy's place.
class NewFile {
 public:
  explicit NewFile(std::string path) : path_(std::move(path)) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // After the rename, path_ is the temporary name that no longer exists, but keep() still stops
  // the unlink so that success leaves nothing to remove.
  ~NewFile() {
    if (!kept_) ::unlink(path_.c_str());
  }
  const std::string& path() const noexcept { return path_; }
  void keep() noexcept { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

// Reads in 64 KiB chunks until read returns 0, retrying on EINTR. The inner loop advances `done`
// so short writes are finished before the next read. Returns empty on success.
std::string copy_contents(int from, int to) {
  std::array<char, 65536> chunk{};
  for (;;) {
    const ssize_t got = ::read(from, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed("reading the program", errno);
    if (got == 0) return {};
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, chunk.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return failed("writing the copy", errno);
      done += put;
    }
  }
}

// cap_sys_rawio=ep, as the kernel keeps a file's capabilities (revision 2:
// effective, permitted, nothing inheritable).
std::string give_capability(int fd) {
  // Zero-initialised, so the inheritable masks and the second 32-bit word stay 0. CAP_SYS_RAWIO is
  // below 32, so its bit sits in data[0]. The fields are stored little-endian, as the kernel reads
  // them.
  vfs_cap_data data{};
  data.magic_etc = htole32(VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE);
  data.data[0].permitted = htole32(1u << CAP_SYS_RAWIO);
  if (::fsetxattr(fd, "security.capability", &data, XATTR_CAPS_SZ_2, 0) != 0) {
    return failed("giving the copy CAP_SYS_RAWIO (the file system must keep file capabilities)", errno);
  }
  return {};
}

}  // namespace

std::string default_group_copy_path(const std::string& group) { return "/usr/local/bin/korlix-" + group; }

std::string install_group_copy(const std::string& group, const std::string& path) {
  if (::geteuid() != 0) return "only root lets a group use the ports (run it with sudo)";
  const std::optional<gid_t> gid = group_id(group);
  if (!gid) return "no group named " + group + " (getent group lists them; groupadd makes one)";
  // /proc/self/exe opens the running binary itself, whatever name it was started under.
  Descriptor program(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (program.get() < 0) return failed("reading the program (/proc/self/exe)", errno);

  // mkostemp rewrites the XXXXXX in `name` in place. The file sits in the target's directory so
  // that the rename at the end stays on one file system.
  std::string name = path + ".new-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return failed("making " + path, errno);
  // Declared before `copy`, so on any return the descriptor closes before the temporary file is
  // unlinked.
  NewFile made(name);
  Descriptor copy(fd);
  if (std::string error = copy_contents(program.get(), copy.get()); !error.empty()) return error;
  // In this order: a change of owner takes a file's capabilities away.
  if (::fchown(copy.get(), 0, *gid) != 0) return failed("giving the copy to group " + group, errno);
  // Owner rwx, group r-x, others nothing: only root and the group can run the copy.
  if (::fchmod(copy.get(), 0750) != 0) return failed("setting the copy's mode", errno);
  if (std::string error = give_capability(copy.get()); !error.empty()) return error;
  // fsync and close are checked so the contents are on disk before the rename makes them visible.
  // errno comes from whichever call failed.
  if (::fsync(copy.get()) != 0 || copy.close() != 0) return failed("writing the copy", errno);
  // rename replaces an existing copy at `path` in one step, so a running copy is never seen half
  // written.
  if (::rename(made.path().c_str(), path.c_str()) != 0) return failed("putting the copy at " + path, errno);
  made.keep();
  return {};
}

}  // namespace korlix::cli
