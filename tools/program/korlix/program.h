// Programs as the host runs them: where the running program's file is, and
// running another program to its end. For tools that hand work over to a
// sibling program (korlix scancode runs korlix-a).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korlix::program {

// The file of the running program; empty when the host does not say.
std::filesystem::path this_program();

// The suffix the host gives a shared library's file: ".so", ".dll".
std::string_view shared_library_suffix() noexcept;

// Runs `program` with `args` (args[0] is the name it sees itself under) with
// this program's standard streams, waits for it, and returns its exit code;
// nothing when it could not be started.
std::optional<int> run_program(const std::filesystem::path& program, std::span<const std::string> args);

}  // namespace korlix::program
