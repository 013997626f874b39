/*
 * Carries out the program interface on a POSIX host. The running program's file is read from the
 * /proc/self/exe link. A child is started with posix_spawn on a copied argument vector and then
 * reaped with waitpid.
 */
#include <korlix/program.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves its declaration to the program

namespace korlix::program {

std::filesystem::path this_program() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path{} : self;
}

std::string_view shared_library_suffix() noexcept { return ".so"; }

std::optional<int> run_program(const std::filesystem::path& program, std::span<const std::string> args) {
  std::vector<std::string> storage(args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
  int status = 0;
  // A wait broken by a signal (EINTR) is retried; any other failure gives no exit code.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child ended by signal 9 gives 128 + 9 = 137.
  return 128 + WTERMSIG(status);  // as a shell reports a program a signal ended
}

}  // namespace korlix::program
