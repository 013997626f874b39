// The unit's registration with the host and its start-up and shut-down.

#include <Port_32.h>

#include <korlix/vcl/palette.h>

namespace Port_32 {

void Register() { korlix::vcl::RegisterComponents("Drivers", {&TKorlix::ClassInfo()}); }

// Loading or unloading a package runs nothing of the component's.
void Initialization() {}
void Finalization() {}

}  // namespace Port_32
