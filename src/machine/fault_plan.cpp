#include <korlix/machine/fault_plan.h>

#include <algorithm>

namespace korlix::machine {

void FaultPlan::fail_nth(std::string_view call, unsigned n, std::uint32_t error) {
  rules_.push_back(Rule{std::string(call), n == 0 ? 0 : n - 1, false, error});
}

void FaultPlan::fail_always(std::string_view call, std::uint32_t error) {
  rules_.push_back(Rule{std::string(call), 0, true, error});
}

void FaultPlan::clear() { rules_.clear(); }

std::optional<std::uint32_t> FaultPlan::check(std::string_view call) {
  if (call.find('.') == std::string_view::npos) ++platform_calls_;
  std::optional<std::uint32_t> verdict;
  for (Rule& rule : rules_) {
    if (rule.spent) continue;
    const bool wildcard = rule.call == "*" && call.find('.') == std::string_view::npos;
    if (rule.call != call && !wildcard) continue;
    if (rule.remaining_skips > 0) {
      --rule.remaining_skips;
      continue;
    }
    if (!rule.always) rule.spent = true;
    if (!verdict) verdict = rule.error;
  }
  std::erase_if(rules_, [](const Rule& r) { return r.spent; });
  if (verdict) ++injected_;
  return verdict;
}

}  // namespace korlix::machine
