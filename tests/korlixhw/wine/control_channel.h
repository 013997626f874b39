// The pipe through which a test asks the emulated PC beneath the real
// driver what it saw: served by the test HAL inside winedevice.exe, one
// command per connection, the answer as text.
#pragma once

namespace korlix::wine_test {

inline constexpr const char* kControlPipe = R"(\\.\pipe\korlix-emulated-pc)";

}  // namespace korlix::wine_test
