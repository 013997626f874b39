// What every korlix command that uses the component does first: build the
// platform from the options (the emulated machine, or the host's own), install
// it, and open a TKorlix on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <Port_32.h>

#include "command_line.h"
#include "machine_options.h"
#include "trace.h"

namespace korlix::cli {

class Session {
 public:
  explicit Session(const MachineOptions& options);
  ~Session();

  in_process::InProcessPlatform& pc() noexcept { return *pc_; }
  Port_32::TKorlix& korlix() noexcept { return *korlix_; }
  // Opens the link; on failure prints why on stderr and returns false.
  bool open(std::string_view command);
  // Why a driver request made after journal sequence `sequence` failed, or
  // nothing when none did: the component's port calls return a value
  // whatever happens, and a refused request must not pass for a read.
  // `ports_refused`: whether a port the driver may not touch counts too; a
  // printer's probe reads standard addresses that are not allowed on
  // purpose.
  std::optional<std::string> failed_request_since(std::uint64_t sequence, bool ports_refused = true);
  // Where the journal stands now: what refused_since() looks after.
  std::uint64_t mark() { return pc_->journal().last_sequence(); }
  // Whether a request made after `sequence` failed; if so, says on stderr
  // "`what`: why". A command checks before it shows what it read: a
  // refused read has no value to show.
  bool refused_since(std::uint64_t sequence, const std::string& what, bool ports_refused = true);
  // Selects parallel port `number` (LPTNumber); false, with a message, where
  // the machine has no such port (the LPT table lists none there).
  bool select_parallel_port(unsigned number, std::string_view command);

 private:
  std::unique_ptr<in_process::InProcessPlatform> pc_;
  platform::ScopedBackend use_;
  TraceScope trace_;
  std::unique_ptr<Port_32::TKorlix> korlix_;
};

// Why an open failed with the platform's last error `error`, and what to do
// next: the component's words, else the code's name and number.
std::string open_failure_words(win32::DWORD error);

// The usage text followed by the machine options, on stdout or stderr.
int print_usage(std::string_view usage, bool error, std::string_view problem = {});

// What a command answers before it runs: its usage for --help, or the problem
// of its command line (the parser's, else `problem`) with its usage. Nothing
// when the command should run.
std::optional<int> answer_usage(const CommandLine& line, std::string_view usage, const std::string& problem = {});

}  // namespace korlix::cli
