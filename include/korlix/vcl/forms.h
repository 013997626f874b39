// The host's text form format, for one component and the components it owns:
//
//   object Korlix1: TKorlix
//     LPTNumber = 0
//   end
//
// Only properties that are writable and differ from their declared default are
// stored; Boolean values are written True/False, integers in decimal. Owned
// components follow their owner's properties as nested objects, indented two
// more spaces per level. A component without a name gets the header
// `object TKorlix` (no colon): the reader tells the two forms apart by the
// colon, as the host's does.
//
// Reading is lenient about layout (any whitespace, blank lines, CRLF, a UTF-8
// byte order mark) and ignores case in keywords, class and property names and
// True/False; integers may also be written in hexadecimal as `$FF`. It is
// strict about content: properties come before nested objects, and nothing may
// follow the final `end`. Hostile text is bounded: objects nest at most 32
// levels, identifiers are at most 255 characters, lines at most 4096.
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
// property's type; nothing created is left behind then. An exception thrown by
// a class's constructor or by a property setter propagates unchanged, with
// the same clean-up.
TComponent* ReadComponentText(std::string_view text, TComponent* owner);

// Loads `text` into an existing component of the same class (the form loader's
// path for a component the form already created). The text may also name a
// registered ancestor of the instance's class. A name in the header renames
// the instance; an unnamed header leaves its name alone. On error, properties
// already assigned keep their new values, but components the text created are
// destroyed.
void ReadComponentTextInto(std::string_view text, TComponent& instance);

class EReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace korlix::vcl
