#include "files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korlix::cli {
namespace {

std::string why(int error) { return error != 0 ? std::strerror(error) : "an error of the stream"; }

}  // namespace

InputFile read_input(const std::string& path, std::size_t limit) {
  InputFile in;
  if (path.empty()) {
    in.error = "no file named";
    return in;
  }
  const bool standard = path == "-";
  std::FILE* file = standard ? stdin : std::fopen(path.c_str(), "rb");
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
  std::FILE* file = standard ? stdout : std::fopen(path.c_str(), "wb");
  if (file == nullptr) return "cannot write " + path + ": " + why(errno);
  std::string error;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
    error = "cannot write " + path + ": " + why(errno);
  }
  if (!standard && std::fclose(file) != 0 && error.empty()) error = "cannot write " + path + ": " + why(errno);
  return error;
}

}  // namespace korlix::cli
