// What every korlix command that uses the component does first: build the
// emulated machine from the options, install it, and open a TKorlix on it.
#pragma once

#include <memory>
#include <string_view>

#include <Port_32.h>

#include "machine_options.h"
#include "trace.h"

namespace korlix::cli {

class Session {
 public:
  explicit Session(const MachineOptions& options);
  ~Session();

  emulated::EmulatedPlatform& pc() noexcept { return pc_; }
  Port_32::TKorlix& korlix() noexcept { return *korlix_; }
  // Opens the link; on failure prints why on stderr and returns false.
  bool open(std::string_view command);

 private:
  emulated::EmulatedPlatform pc_;
  platform::ScopedBackend use_;
  TraceScope trace_;
  std::unique_ptr<Port_32::TKorlix> korlix_;
};

// The usage text followed by the machine options, on stdout or stderr.
int print_usage(std::string_view usage, bool error, std::string_view problem = {});

}  // namespace korlix::cli
