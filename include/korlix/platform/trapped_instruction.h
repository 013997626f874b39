// Carrying out a trapped port instruction against some ports: one walk for
// every backend that performs them, the string forms element by element as
// the processor walks them (upwards, or downwards when the direction flag
// was set), each element in the host's little-endian bytes. Allocates
// nothing: it runs in the fault handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <korlix/platform/backend.h>

namespace korlix::platform {

// `in(port, width)` reads a port, `out(port, width, value)` writes one.
template <class In, class Out>
void perform(TrappedPortInstruction& t, In&& in, Out&& out) {
  using Kind = TrappedPortInstruction::Kind;
  switch (t.kind) {
    case Kind::in: t.value = in(t.port, t.width); return;
    case Kind::out: out(t.port, t.width, t.value); return;
    case Kind::ins:
    case Kind::outs: {
      auto* element = static_cast<std::uint8_t*>(t.buffer);
      const std::ptrdiff_t step =
          t.descending ? -static_cast<std::ptrdiff_t>(t.width) : static_cast<std::ptrdiff_t>(t.width);
      for (std::size_t i = 0; i < t.count; ++i, element += step) {
        std::uint32_t value = 0;
        if (t.kind == Kind::ins) {
          value = in(t.port, t.width);
          std::memcpy(element, &value, t.width);
        } else {
          std::memcpy(&value, element, t.width);
          out(t.port, t.width, value);
        }
      }
      return;
    }
  }
}

}  // namespace korlix::platform
