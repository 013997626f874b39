// Printing the machine's journal as it grows (--trace).
#pragma once

#include <cstdio>

#include <korlix/machine/journal.h>

namespace korlix::cli {

class TraceScope {
 public:
  TraceScope(machine::Journal& journal, bool enabled, std::FILE* out = stdout);
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

 private:
  machine::Journal& journal_;
  int id_ = 0;
};

}  // namespace korlix::cli
