// A port instruction the trap caught, and carrying it out against some
// ports: one walk for every backend that performs them, the string forms
// element by element as the processor walks them (upwards, or downwards
// when the direction flag was set), each element in the host's
// little-endian bytes. Allocates nothing: it runs in the fault handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korlix::platform {

// A port instruction the processor refused to execute (the process has no
// I/O privilege), as the instruction trap decoded it.
struct TrappedPortInstruction {
  enum class Kind : std::uint8_t { in, out, ins, outs };
  Kind kind;
  unsigned width;          // bytes per element: 1, 2 or 4
  std::uint16_t port;
  std::uint32_t value;     // in: the value read (out); out: the value to write
  void* buffer;            // ins and outs: the first element
  std::size_t count;       // ins and outs: elements (1 without REP)
  bool descending;         // ins and outs: the direction flag was set
  // The interrupted code had signals blocked, as a signal handler has: the
  // backend must allocate nothing (it may have interrupted an allocation).
  bool in_signal_handler = false;
  // ins and outs, when the backend fails partway: the elements it carried
  // out before it failed. The registers then show that progress, as the
  // processor's do when a REP instruction faults midway.
  std::size_t done = 0;
};

// For ports whose access can fail: `in(port, width, value)` reads into
// `value` and `out(port, width, value)` writes, each answering whether it
// did. The walk stops at the first that did not, with `done` counting the
// elements carried out before it; an element not read leaves the caller's
// buffer as it was. Whether the whole instruction was carried out.
template <class In, class Out>
bool perform_until_refused(TrappedPortInstruction& t, In&& in, Out&& out) {
  using Kind = TrappedPortInstruction::Kind;
  t.done = 0;
  switch (t.kind) {
    case Kind::in: return in(t.port, t.width, t.value);
    case Kind::out: return out(t.port, t.width, t.value);
    case Kind::ins:
    case Kind::outs: {
      auto* element = static_cast<std::uint8_t*>(t.buffer);
      const std::ptrdiff_t step =
          t.descending ? -static_cast<std::ptrdiff_t>(t.width) : static_cast<std::ptrdiff_t>(t.width);
      for (std::size_t i = 0; i < t.count; ++i, element += step) {
        std::uint32_t value = 0;
        if (t.kind == Kind::ins) {
          if (!in(t.port, t.width, value)) return false;
          std::memcpy(element, &value, t.width);
        } else {
          std::memcpy(&value, element, t.width);
          if (!out(t.port, t.width, value)) return false;
        }
        t.done = i + 1;
      }
      return true;
    }
  }
  return false;
}

// For ports that always answer: `in(port, width)` reads a port,
// `out(port, width, value)` writes one.
template <class In, class Out>
void perform(TrappedPortInstruction& t, In&& in, Out&& out) {
  perform_until_refused(
      t,
      [&](std::uint16_t port, unsigned width, std::uint32_t& value) {
        value = in(port, width);
        return true;
      },
      [&](std::uint16_t port, unsigned width, std::uint32_t value) {
        out(port, width, value);
        return true;
      });
}

}  // namespace korlix::platform
