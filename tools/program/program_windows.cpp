// Windows has no exec and no argument vector: a program gets one command
// line and splits it itself, by the rules of the C run time quoted here.
#include <windows.h>

#include <korlix/program.h>

#include <vector>

namespace korlix::program {
namespace {

// Owns a kernel object handle.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE h = nullptr) noexcept : h_(h) {}
  ~OwnedHandle() {
    if (h_ != nullptr) ::CloseHandle(h_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const noexcept { return h_; }

 private:
  HANDLE h_;
};

// One argument as the C run time's parser reads it back: quoted when it
// holds a blank or a quote, backslashes doubled where a quote follows them.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace

std::filesystem::path this_program() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string_view shared_library_suffix() noexcept { return ".dll"; }

std::optional<int> run_program(const std::filesystem::path& program, std::span<const std::string> args) {
  std::wstring command_line;
  for (const std::string& a : args) {
    if (!command_line.empty()) command_line.push_back(L' ');
    command_line += quoted(std::filesystem::path(a).wstring());
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
    return std::nullopt;
  }
  const OwnedHandle process(info.hProcess);
  const OwnedHandle thread(info.hThread);
  if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return std::nullopt;
  return static_cast<int>(code);
}

}  // namespace korlix::program
