// Reading korlix's input files and writing its output files, with every step
// checked: a directory, an endless stream or a full disk ends in a message,
// never an abort or a success that was not one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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

}  // namespace korlix::cli
