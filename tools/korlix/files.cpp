#include "files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <sys/fsuid.h>
#endif
#if defined(_WIN32)
#include <io.h>
#else
#include <sys/stat.h>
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

// Opens `path` for writing without emptying it; `created` tells whether the
// open made it.
std::FILE* open_keeping(const std::string& path, bool& created) {
  created = false;
  if (std::FILE* file = open_as_caller(path, "r+b")) return file;
  if (errno != ENOENT) return nullptr;
  created = true;
  return open_as_caller(path, "wb");
}

// Cuts a regular file to what was written into it; a device or a pipe has
// no length to cut. The errno of a failure, or 0.
int cut_to_written(std::FILE* file) {
  const long written = std::ftell(file);
  if (written < 0) return 0;
#if defined(_WIN32)
  return ::_chsize_s(::_fileno(file), written) == 0 ? 0 : errno;
#else
  struct stat status {};
  if (::fstat(::fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return ::ftruncate(::fileno(file), static_cast<off_t>(written)) == 0 ? 0 : errno;
#endif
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

// Collects what the stream writes and hands it to the C stream a buffer
// at a time; keeps the errno of the first write that failed, after which
// nothing more is written.
class OutputFile::Buffer final : public std::streambuf {
 public:
  explicit Buffer(std::FILE* file) noexcept : file_(file) { setp(area_.data(), area_.data() + area_.size()); }
  std::FILE* file() const noexcept { return file_; }
  int error() const noexcept { return error_; }
  bool failed() const noexcept { return failed_; }
  void fail(int error) noexcept {
    if (failed_) return;
    failed_ = true;
    error_ = error;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!hand_over()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override {
    if (hand_over() && std::fflush(file_) != 0) fail(errno);
    return failed_ ? -1 : 0;
  }

 private:
  bool hand_over() noexcept {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    if (!failed_ && size != 0 && std::fwrite(pbase(), 1, size, file_) != size) fail(errno);
    setp(area_.data(), area_.data() + area_.size());
    return !failed_;
  }

  std::FILE* file_;
  std::array<char, 64 * 1024> area_{};
  int error_ = 0;
  bool failed_ = false;
};

OutputFile::OutputFile(const std::string& path, Replace replace)
    : path_(path), replace_(replace), stream_(nullptr) {
  if (path.empty()) {
    error_ = "no file named";
    return;
  }
  std::FILE* file = replace == Replace::at_open ? open_as_caller(path, "wb") : open_keeping(path, created_);
  if (file == nullptr) {
    error_ = "cannot write " + path + ": " + why(errno);
    return;
  }
  buffer_ = std::make_unique<Buffer>(file);
  stream_.rdbuf(buffer_.get());
}

OutputFile::~OutputFile() { close(); }

std::string OutputFile::close() {
  if (buffer_ == nullptr) return error_;
  stream_.flush();
  if (replace_ == Replace::at_close && !buffer_->failed() && std::fflush(buffer_->file()) == 0) {
    if (const int error = cut_to_written(buffer_->file()); error != 0) buffer_->fail(error);
  }
  if (std::fclose(buffer_->file()) != 0) buffer_->fail(errno);
  if (buffer_->failed() && error_.empty()) error_ = "cannot write " + path_ + ": " + why(buffer_->error());
  stream_.rdbuf(nullptr);
  buffer_.reset();
  return error_;
}

void OutputFile::abandon() {
  if (buffer_ == nullptr) return;
  std::fclose(buffer_->file());
  stream_.rdbuf(nullptr);
  buffer_.reset();
  if (created_) {
    const AsCaller caller;
    if (caller.refused() == 0) std::remove(path_.c_str());
  }
}

}  // namespace korlix::cli
