/*
 * Implements Session. The constructor builds the platform, installs it and subscribes the trace
 * before the component exists, and the destructor releases the component first. After open(),
 * commands take journal marks and ask failed_request_since or refused_since whether anything after
 * a mark failed. The usage helpers print a command's usage followed by the machine options.
 */
#include "session.h"

#include <cstdio>

#include <korlix/inspect.h>
#include <korlix/platform/win32_calls.h>

#include "commands.h"

namespace korlix::cli {

// The header's member order fixes the order of this list: pc_ first, then use_ installs it and
// trace_ subscribes to its journal, and only then is the TKorlix created on it.
Session::Session(const MachineOptions& options)
    : pc_(make_platform(options)), use_(*pc_), trace_(pc_->journal(), options.trace),
      korlix_(std::make_unique<Port_32::TKorlix>(nullptr)) {}

// The component is released while the platform and its backend are still in place.
Session::~Session() { korlix_.reset(); }

bool Session::open(std::string_view command) {
  if (korlix_->OpenDriver()) return true;
  const win32::DWORD error = win32::GetLastError();
  std::fprintf(stderr, "korlix %.*s: the driver link could not be opened", static_cast<int>(command.size()),
               command.data());
  // Walks the whole journal. The service's refused device open and every failed platform call are
  // listed under the message, each on its own line.
  bool refused_user = false;
  for (const auto& entry : pc_->journal().entries()) {
    const bool refused = entry.failed && entry.source == machine::Source::service &&
                         entry.call() == "device open refused";
    if (refused || (entry.failed && entry.source == machine::Source::platform)) {
      std::fprintf(stderr, "\n  %s: %s", entry.call().c_str(), entry.result().c_str());
    }
    refused_user = refused_user || refused;
  }
  std::fprintf(stderr, "\n%s", open_failure_words(error).c_str());
  // The emulated PC's own way to name the group.
  if (refused_user) std::fputs("\n(on the emulated PC: --allowed-group SID)", stderr);
  std::fputs("\n(korlix info shows the whole story)\n", stderr);
  return false;
}

// Scans the entries after sequence in order. The first failed driver entry is returned at once. A
// failed platform entry is kept only if it is the first one, and it is returned only when no
// driver failure follows.
std::optional<std::string> Session::failed_request_since(std::uint64_t sequence, bool ports_refused) {
  std::optional<std::string> why;
  for (const auto& entry : pc_->journal().since(sequence)) {
    if (!entry.failed) continue;
    // A port the driver may not touch fails its request with this error
    // and nothing else does.
    if (!ports_refused && entry.error == win32::ERROR_ACCESS_DENIED &&
        (entry.source == machine::Source::driver || entry.call() == "DeviceIoControl")) {
      continue;
    }
    if (entry.source == machine::Source::driver) {
      return "the driver refused " + entry.call() + ": " + entry.args() + " -> " + entry.result();
    }
    if (entry.source == machine::Source::platform && !why) why = entry.call() + " -> " + entry.result();
  }
  return why;
}

bool Session::refused_since(std::uint64_t sequence, const std::string& what, bool ports_refused) {
  const auto why = failed_request_since(sequence, ports_refused);
  if (why) std::fprintf(stderr, "%s: %s\n", what.c_str(), why->c_str());
  return why.has_value();
}

// The number is set and then read back: a number the component does not take leaves LPTNumber
// unchanged, and the base check catches an empty table entry.
bool Session::select_parallel_port(unsigned number, std::string_view command) {
  korlix_->SetLPTNumber(static_cast<Port_32::Byte>(number));
  // A table entry of 0 is no port: LPTNumber may take it, but no register
  // of it can be reached.
  if (korlix_->LPTNumber() == number && Port_32::TKorlixInspector::LPTBase(*korlix_) != 0) return true;
  std::fprintf(stderr, "korlix %.*s: this machine has no parallel port %u (LPT%u)\n", static_cast<int>(command.size()),
               command.data(), number, number);
  return false;
}

// For example, code 5 with no component text gives its name and number, such as "NAME (5)", or
// "error (5)" when it has no name.
std::string open_failure_words(win32::DWORD error) {
  if (const char* text = Port_32::ErrorText(error)) return text;
  const std::string name = win32::error_name(error);
  return (name.empty() ? "error" : name) + " (" + std::to_string(error) + ")";
}

// Prints the problem and a blank line, then the usage, then the machine options. An error goes to
// stderr with kExitUsage; otherwise it goes to stdout with kExitOk.
int print_usage(std::string_view usage, bool error, std::string_view problem) {
  std::FILE* out = error ? stderr : stdout;
  if (!problem.empty()) std::fprintf(out, "%.*s\n\n", static_cast<int>(problem.size()), problem.data());
  std::fprintf(out, "%.*s\n%.*s", static_cast<int>(usage.size()), usage.data(),
               static_cast<int>(machine_options_help().size()), machine_options_help().data());
  return error ? kExitUsage : kExitOk;
}

// --help wins over any problem. The parser's error is chosen before the command's own problem, and
// the message is prefixed with "korlix NAME: ".
std::optional<int> answer_usage(const CommandLine& line, std::string_view usage, const std::string& problem) {
  if (line.help) return print_usage(usage, false);
  const std::string& why = line.error.empty() ? problem : line.error;
  if (why.empty()) return std::nullopt;
  return print_usage(usage, true, "korlix " + line.name + ": " + why);
}

}  // namespace korlix::cli
