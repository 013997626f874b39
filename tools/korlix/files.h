// Reading korlix's input files and writing its output files, with every step
// checked: a directory, an endless stream or a full disk ends in a message,
// never an abort or a success that was not one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

namespace korlix::cli {

struct InputFile {
  std::vector<std::uint8_t> bytes;
  std::string error;  // empty when the whole file was read
};

// The whole of `path` ("-": standard input), refused with a message once it
// runs past `limit` bytes (so an endless stream stops there).
InputFile read_input(const std::string& path, std::size_t limit);

// Writes `bytes` to `path` ("-": standard output); the error, or empty.
std::string write_output(const std::string& path, std::span<const std::uint8_t> bytes);

// A file written a piece at a time while a command runs, opened as
// write_output opens one; the first failure is kept, and close() tells it.
class OutputFile {
 public:
  // When a file that is already there loses what it held: as it opens, or
  // only once what replaces it is written (close), so that a command that
  // fails in between (a refused read) leaves it as it was.
  enum class Replace { at_open, at_close };

  explicit OutputFile(const std::string& path, Replace replace = Replace::at_open);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Why the file could not be opened, or empty.
  const std::string& open_error() const noexcept { return error_; }
  // Where to write; writes go nowhere when the file could not be opened.
  std::ostream& stream() noexcept { return stream_; }
  // Flushes and closes the file; the first error of opening, writing or
  // closing it ("cannot write PATH: why"), or empty.
  std::string close();
  // Gives up the file: one that was there keeps what it held, one the open
  // made is removed. Only for Replace::at_close.
  void abandon();

 private:
  class Buffer;

  std::string path_;
  Replace replace_;
  bool created_ = false;  // the open made the file
  std::string error_;
  std::unique_ptr<Buffer> buffer_;
  std::ostream stream_;
};

}  // namespace korlix::cli
