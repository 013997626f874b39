/*
 * Holds rules that make named calls fail with a chosen error, either once after skipping some
 * matches or on every match. check sorts a name by its prefix, and apply_rules counts down skips,
 * spends one-shot rules and removes the spent ones.
 */
#include <korlix/machine/fault_plan.h>

#include <algorithm>

namespace korlix::machine {

void FaultPlan::fail_nth(std::string_view call, unsigned n, std::uint32_t error) {
  const Guarded held(guard_);
  // n counts from 1: fail_nth(name, 3, e) lets two matching calls through and fails the third. An
  // n of 0 acts as 1.
  rules_.push_back(Rule{std::string(call), n == 0 ? 0 : n - 1, false, error});
}

void FaultPlan::fail_always(std::string_view call, std::uint32_t error) {
  const Guarded held(guard_);
  rules_.push_back(Rule{std::string(call), 0, true, error});
}

void FaultPlan::clear() {
  const Guarded held(guard_);
  rules_.clear();
}

std::optional<std::uint32_t> FaultPlan::check(std::string_view call) {
  if (call.starts_with(kDriverPrefix)) return check_driver_request(call.substr(kDriverPrefix.size()));
  if (call.starts_with(kHardwarePrefix)) return check_hardware_call(call.substr(kHardwarePrefix.size()));
  if (call.find('.') == std::string_view::npos) return check_platform_call(call);
  // Other dotted names have no wildcard. With no rules and nothing to remember, the rule walk is
  // skipped.
  return rules_.empty() && !remembering_ ? std::nullopt : apply_rules({}, call, Kind::other);
}

std::optional<std::uint32_t> FaultPlan::apply_rules(std::string_view prefix, std::string_view call, Kind kind) {
  const bool platform_call = kind == Kind::platform_call;
  const bool driver_request = kind == Kind::driver_request;
  const bool hardware_call = kind == Kind::hardware_call;
  if (remembering_) remembered_.push_back(std::string(prefix) + std::string(call));
  if (rules_.empty()) return std::nullopt;
  std::optional<std::uint32_t> verdict;
  for (Rule& rule : rules_) {
    if (rule.spent) continue;
    const std::string_view name = rule.call;
    // A named rule must equal the prefix plus the call exactly.
    const bool named = name.size() == prefix.size() + call.size() && name.starts_with(prefix) && name.ends_with(call);
    const bool wildcard = (name == "*" && platform_call) || (name == "driver.*" && driver_request) ||
                          (name == "hardware.*" && hardware_call);
    if (!named && !wildcard) continue;
    if (rule.remaining_skips > 0) {
      --rule.remaining_skips;
      continue;
    }
    // Every rule matching this call is consumed, not just the first. The first in insertion order
    // picks the error.
    if (!rule.always) rule.spent = true;
    if (!verdict) verdict = rule.error;
  }
  std::erase_if(rules_, [](const Rule& r) { return r.spent; });
  // injected_ counts calls that were given a verdict, not rules consumed.
  if (verdict) ++injected_;
  return verdict;
}

}  // namespace korlix::machine
