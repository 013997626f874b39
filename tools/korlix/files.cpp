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

OutputFile::OutputFile(const std::string& path) : path_(path), stream_(nullptr) {
  if (path.empty()) {
    error_ = "no file named";
    return;
  }
  std::FILE* file = open_as_caller(path, "wb");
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
  if (std::fclose(buffer_->file()) != 0) buffer_->fail(errno);
  if (buffer_->failed() && error_.empty()) error_ = "cannot write " + path_ + ": " + why(buffer_->error());
  stream_.rdbuf(nullptr);
  buffer_.reset();
  return error_;
}

}  // namespace korlix::cli
