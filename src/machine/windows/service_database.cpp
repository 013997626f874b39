/*
 * Holds the emulated services under their names in upper case, so every lookup ignores case.
 * Adding a service whose name is already there replaces the old one. A service marked for deletion
 * goes only when collect finds it stopped with no handles open.
 */
#include <korlix/machine/windows/service_database.h>

#include <korlix/base/ascii.h>

namespace korlix::machine {

std::string_view to_string(ServiceState state) noexcept {
  switch (state) {
    case ServiceState::stopped: return "stopped";
    case ServiceState::running: return "running";
    case ServiceState::stop_pending: return "stop pending";
  }
  return "?";
}

Service* ServiceDatabase::find(std::string_view name) {
  const auto it = services_.find(base::to_upper_ascii(name));
  return it != services_.end() ? &it->second : nullptr;
}

const Service* ServiceDatabase::find(std::string_view name) const {
  const auto it = services_.find(base::to_upper_ascii(name));
  return it != services_.end() ? &it->second : nullptr;
}

Service& ServiceDatabase::add(Service service) {
  std::string key = base::to_upper_ascii(service.name);
  // The returned reference is to the stored copy, so the caller can fill in fields after adding.
  return services_.insert_or_assign(std::move(key), std::move(service)).first->second;
}

void ServiceDatabase::collect(std::string_view name) {
  const auto it = services_.find(base::to_upper_ascii(name));
  if (it == services_.end()) return;
  const Service& s = it->second;
  // If any of the three conditions fails, the service stays, and a later collect call has to try
  // again.
  if (s.marked_for_delete && s.open_handles == 0 && s.state == ServiceState::stopped) services_.erase(it);
}

std::vector<const Service*> ServiceDatabase::all() const {
  std::vector<const Service*> out;
  for (const auto& [key, service] : services_) out.push_back(&service);
  return out;
}

}  // namespace korlix::machine
