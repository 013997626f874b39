// The component palette of a design environment: pages of component classes
// that packages put there with RegisterComponents from their Register
// procedures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <korlix/vcl/typinfo.h>

namespace korlix::vcl {

struct TPaletteEntry {
  std::string page;
  const TClassInfo* component;
};

// Puts each class on the palette page `page` (created when new) and
// registers it for streaming. A class already on the page stays once.
void RegisterComponents(std::string_view page, std::initializer_list<const TClassInfo*> classes);

// The palette as registered so far, in registration order.
std::vector<TPaletteEntry> Palette();
// Takes a class off the palette (a package being unloaded).
void UnRegisterComponent(const TClassInfo& component);

}  // namespace korlix::vcl
