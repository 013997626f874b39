// The host's text form format, for one component and the components it owns:
//
//   object Korlix1: TKorlix
//     LPTNumber = 0
//   end
//
// Only properties that are writable and differ from their declared default are
// stored; Boolean values are written True/False, integers in decimal. Owned
// components follow their owner's properties as nested objects.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace korlix::vcl {

class TComponent;

std::string WriteComponentText(const TComponent& component);

// Creates the component (and its nested objects) described by `text`, owned by
// `owner`, names it and assigns each stored property through its setter, in
// the order the lines give them. Throws EReadError on malformed text, an
// unknown class, an unknown or read-only property, or a value outside the
// property's type; nothing created is left behind then.
TComponent* ReadComponentText(std::string_view text, TComponent* owner);

// Loads `text` into an existing component of the same class (the form loader's
// path for a component the form already created).
void ReadComponentTextInto(std::string_view text, TComponent& instance);

class EReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace korlix::vcl
