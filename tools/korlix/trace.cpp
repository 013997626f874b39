#include "trace.h"

namespace korlix::cli {

// While the scope lives and tracing is enabled, each journal entry is printed to out. An id of 0
// means there is nothing to unsubscribe.
TraceScope::TraceScope(machine::Journal& journal, bool enabled, std::FILE* out) : journal_(journal) {
  if (!enabled) return;
  id_ = journal_.subscribe([out](const machine::JournalEntry& entry) {
    std::fprintf(out, "    | %s\n", machine::format_entry(entry).c_str());
  });
}

TraceScope::~TraceScope() {
  if (id_ != 0) journal_.unsubscribe(id_);
}

}  // namespace korlix::cli
