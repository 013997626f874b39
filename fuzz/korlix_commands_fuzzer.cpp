// The korlix program as a user runs it: the input is a command line (one
// argument a line, or NUL-separated) and, after a 0x01 byte, the contents of
// a file the arguments may name. Every command runs through run_korlix, the
// function main() calls, on the emulated PC.
//
// Arguments the harness fills in: @file (a file holding the input's file
// part), @dir (a directory), @null (/dev/null), @out (a file to write),
// @missing (a file in a directory that does not exist). Other absolute paths
// and ".." are refused, and the run happens in a directory of its own, so
// that nothing outside it is read or written. Commands that start another
// program (scancode hands over to korlix-a) or load a library (palette), and
// the host platform (this machine's real ports), are left out.

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "commands.h"

namespace {

constexpr std::size_t kMaxArgs = 16;
constexpr std::size_t kMaxArgLength = 64;
constexpr std::size_t kMaxFile = 4096;

std::filesystem::path g_dir;  // the runs' working directory
int g_null = -1;
int g_cwd = -1;  // libFuzzer's own working directory, where its corpus paths lead
int g_stdout = -1;
int g_stderr = -1;

void set_up() {
  char templ[] = "/tmp/fuzz_korlix_commands.XXXXXX";
  if (mkdtemp(templ) == nullptr) std::abort();
  g_dir = templ;
  unsetenv("KORLIX_PLATFORM");
  unsetenv("KORLIX_HOST_PORTS");
  g_null = open("/dev/null", O_RDWR);
  g_cwd = open(".", O_RDONLY | O_DIRECTORY);
  g_stdout = dup(STDOUT_FILENO);
  g_stderr = dup(STDERR_FILENO);
  if (g_null < 0 || g_cwd < 0 || g_stdout < 0 || g_stderr < 0) std::abort();
  // A command that reads standard input ("-") gets nothing rather than
  // waiting on a terminal.
  dup2(g_null, STDIN_FILENO);
  // Reports of the sanitizers still reach the real stderr while the
  // command's output goes to /dev/null.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(g_stderr)));
}

// During a run: output off, and the run's own directory the working one
// (relative paths lead there); after it, both as they were.
class Silence {
 public:
  Silence() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(g_null, STDOUT_FILENO);
    dup2(g_null, STDERR_FILENO);
    if (chdir(g_dir.c_str()) != 0) std::abort();
  }
  ~Silence() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(g_stdout, STDOUT_FILENO);
    dup2(g_stderr, STDERR_FILENO);
    if (fchdir(g_cwd) != 0) std::abort();
  }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (g_dir.empty()) set_up();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\x01');
  const std::string_view line = input.substr(0, split);
  const std::string_view file = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  if (file.size() > kMaxFile) return -1;

  const std::string file_path = (g_dir / "input.bin").string();
  std::vector<std::string> args;
  for (std::size_t start = 0; start <= line.size();) {
    std::size_t end = line.find_first_of(std::string_view("\0\n", 2), start);
    if (end == std::string_view::npos) end = line.size();
    std::string arg(line.substr(start, end - start));
    start = end + 1;
    if (args.size() == kMaxArgs || arg.size() > kMaxArgLength) return -1;
    if (arg == "@file") arg = file_path;
    else if (arg == "@dir") arg = g_dir.string();
    else if (arg == "@null") arg = "/dev/null";
    else if (arg == "@out") arg = (g_dir / "output.bin").string();
    else if (arg == "@missing") arg = (g_dir / "no" / "such" / "file").string();
    else if (arg.starts_with('/') || arg.find("..") != std::string::npos) return -1;
    args.push_back(std::move(arg));
  }
  const std::vector<std::string_view> views(args.begin(), args.end());

  const korlix::cli::CommandLine parsed = korlix::cli::parse_command_line(views, false);
  if (parsed.command == korlix::cli::Command::scancode || parsed.command == korlix::cli::Command::palette ||
      parsed.machine.platform != "emulated") {
    return -1;
  }
  // Tracing a whole print or FIFO run is thousands of lines for nothing new.
  if (parsed.machine.trace && (parsed.command == korlix::cli::Command::print ||
                               parsed.command == korlix::cli::Command::fifo)) {
    return -1;
  }

  {
    std::FILE* out = std::fopen(file_path.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) std::abort();
  }
  int status = 0;
  {
    const Silence quiet;
    status = korlix::cli::run_korlix(views);
  }
  if (status != korlix::cli::kExitOk && status != korlix::cli::kExitFailed && status != korlix::cli::kExitUsage) {
    std::abort();  // korlix promises these three and no other
  }
  // What the run wrote, wherever in its directory, goes before the next.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(g_dir, error)) {
    std::filesystem::remove_all(entry.path(), error);
  }
  return 0;
}
