#include <korlix/machine/pc.h>

namespace korlix::machine {

Pc::~Pc() {
  // Detach before the devices go, so the bus never points at a dead device.
  for (const auto& device : devices_) bus_.detach(*device);
}

}  // namespace korlix::machine
