// A platform that answers the identify request itself with a block the test
// made, and records the request values it was sent: the decoding under the
// test's full control. Every other call goes to the machine.
#pragma once

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "forwarding_backend.h"

namespace korlix::testing {

class IdentifyAnswer final : public ForwardingBackend {
 public:
  using Block = std::array<std::uint8_t, 512>;
  using ForwardingBackend::ForwardingBackend;

  static constexpr DWORD kIdentifyCode = 0x80002078u;  // function 30 on the NT family

  BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size, LPDWORD returned,
                       LPOVERLAPPED overlapped) override {
    if (code != kIdentifyCode) return ForwardingBackend::DeviceIoControl(h, code, in, in_size, out, out_size, returned, overlapped);
    std::uint32_t value = 0;
    std::memcpy(&value, in, sizeof value);
    requests.push_back({value, in_size, out_size});
    if (!answer) {
      *returned = 0;
      return 0;
    }
    std::memcpy(out, answer->data(), answer->size());
    *returned = 512;
    return 1;
  }

  // Sets word n of the answer (little-endian).
  void set_word(unsigned n, std::uint16_t value) {
    if (!answer) answer.emplace();
    (*answer)[2 * n] = static_cast<std::uint8_t>(value & 0xFF);
    (*answer)[2 * n + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  // Stores `text` from word `first` on as a drive does: first character of
  // each pair in the high byte.
  void set_text(unsigned first, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); i += 2) {
      const auto hi = static_cast<std::uint8_t>(text[i]);
      const auto lo = static_cast<std::uint8_t>(i + 1 < text.size() ? text[i + 1] : ' ');
      set_word(first + static_cast<unsigned>(i / 2), static_cast<std::uint16_t>(hi << 8 | lo));
    }
  }

  struct Request {
    std::uint32_t value;
    DWORD in_size;
    DWORD out_size;
  };
  std::vector<Request> requests;
  std::optional<Block> answer;  // none: the request fails and writes nothing
};

}  // namespace korlix::testing
