// UTF-16 text of resources and executables turned into UTF-8 for our
// strings. Unpaired surrogates become U+FFFD rather than an error: a name is
// still worth showing when one code unit is off.
#pragma once

#include <string>
#include <string_view>

namespace korlix::resources::detail {

std::string utf8_from_utf16(std::u16string_view text);

}  // namespace korlix::resources::detail
