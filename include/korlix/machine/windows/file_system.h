// The files of the emulated Windows that matter to a driver: which image
// lies where. Paths compare without case and with separators normalised.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korlix::machine {

enum class FileKind : std::uint8_t {
  korlixhw_sys,  // the KORLIXHW kernel driver image
  korlixhw_vxd,  // the KORLIXHW VxD
  other,         // any other file: not a driver this platform can load
};

class FileSystem {
 public:
  void add(std::string_view path, FileKind kind);
  void remove(std::string_view path);
  std::optional<FileKind> find(std::string_view path) const;
  bool exists(std::string_view path) const { return find(path).has_value(); }

  // Upper case, '/' taken as '\', runs of separators collapsed: the form in
  // which two spellings of one path compare equal.
  static std::string normalise(std::string_view path);

 private:
  std::map<std::string, FileKind> files_;
};

}  // namespace korlix::machine
