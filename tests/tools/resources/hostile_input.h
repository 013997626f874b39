// Hostile input for the readers: every prefix of a good file, and the file
// with each byte in turn replaced by a few telling values. A reader may
// succeed or throw its own error; anything else (another exception, a read
// out of bounds under the sanitizers, a hang) fails the test.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korlix/resources/binary_image.h>
#include <korlix/resources/resources.h>

namespace korlix::resources::testing {

template <typename Read>
void read_or_fail_cleanly(const std::vector<std::uint8_t>& bytes, Read& read) {
  try {
    read(std::span<const std::uint8_t>(bytes));
  } catch (const EResourceError&) {
  } catch (const EBinaryImageError&) {
  }
}

template <typename Read>
void sweep(std::span<const std::uint8_t> good, Read read) {
  for (std::size_t length = 0; length <= good.size(); ++length) {
    // A copy of exactly that length, so that reading past it is caught.
    const std::vector<std::uint8_t> prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length));
    read_or_fail_cleanly(prefix, read);
  }
  std::vector<std::uint8_t> changed(good.begin(), good.end());
  for (std::size_t at = 0; at < changed.size(); ++at) {
    const std::uint8_t original = changed[at];
    for (std::uint8_t value :
         {std::uint8_t{0x00}, std::uint8_t{0x01}, std::uint8_t{0x7F}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
      changed[at] = value;
      read_or_fail_cleanly(changed, read);
    }
    changed[at] = original;
  }
}

// A mutation of a good input and what the error must say.
template <typename Input>
struct BadInput {
  const char* what;
  void (*change)(Input&);
  const char* error;

  friend void PrintTo(const BadInput& bad, std::ostream* out) { *out << bad.what; }
};

// Applies `bad` to a copy of a good input and expects the decoder to refuse
// it with an error that says what the case says.
template <typename Input, typename Decode>
void expect_refused(Input input, const BadInput<Input>& bad, Decode decode) {
  bad.change(input);
  try {
    decode(input);
    FAIL() << "decoded " << bad.what;
  } catch (const EResourceError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr(bad.error)) << bad.what;
  }
}

// A test name from the case's description: "data past the end" becomes
// DataPastTheEnd.
template <typename Case>
std::string NameOf(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  bool upper = true;
  for (char c : std::string_view(info.param.what)) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      upper = true;
      continue;
    }
    name += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return name;
}

}  // namespace korlix::resources::testing
