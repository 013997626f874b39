/*
 * Keeps a table of paths with their file kinds, keyed by a normalised form, so adding, removing
 * and finding a path ignore letter case and slash direction.
 */
#include <korlix/machine/windows/file_system.h>

#include <korlix/base/ascii.h>

namespace korlix::machine {

std::string FileSystem::normalise(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    const char u = c == '/' ? '\\' : base::ascii_upper(c);
    if (u == '\\' && !out.empty() && out.back() == '\\') continue;
    out.push_back(u);
  }
  return out;
}

void FileSystem::add(std::string_view path, FileKind kind) { files_[normalise(path)] = kind; }

void FileSystem::remove(std::string_view path) { files_.erase(normalise(path)); }

std::optional<FileKind> FileSystem::find(std::string_view path) const {
  const auto it = files_.find(normalise(path));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

}  // namespace korlix::machine
