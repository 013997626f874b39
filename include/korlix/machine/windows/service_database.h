// The service database of the emulated NT family: registered services, their
// state and their deletion mark. The rules of starting, stopping and deleting
// live in EmulatedWindows; this holds the records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korlix::machine {

enum class ServiceState : std::uint8_t { stopped, running, stop_pending };

std::string_view to_string(ServiceState state) noexcept;

struct Service {
  std::string name;  // as created
  std::string display_name;
  std::uint32_t type = 0;
  std::uint32_t start_type = 0;
  std::uint32_t error_control = 0;
  std::string image_path;
  // Its Parameters key: what an administrator set for the driver.
  std::map<std::string, std::string> parameters{};
  ServiceState state = ServiceState::stopped;
  bool marked_for_delete = false;
  unsigned open_handles = 0;
  unsigned starts = 0;  // how often it was started, for tests and traces
  unsigned stops = 0;
};

class ServiceDatabase {
 public:
  Service* find(std::string_view name);
  const Service* find(std::string_view name) const;
  Service& add(Service service);
  // Removes a service marked for deletion once nothing holds it: no open
  // handle and not running.
  void collect(std::string_view name);
  std::vector<const Service*> all() const;

 private:
  std::map<std::string, Service> services_;  // keyed by upper-case name
};

}  // namespace korlix::machine
