// The kernel's own headers, for the two files that call the kernel. MinGW's
// wdm.h declares InterlockedBitTestAndSet/Reset a second time, inline, unless
// told the compiler has them; and its declarations have C linkage only when
// included as C.
#pragma once

#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset
extern "C" {
#include <ntifs.h>
}

#include <cstdint>

namespace korlix::korlixhw::kernel {

// A Win32 error as the status of a request: the I/O manager hands the caller
// RtlNtStatusToDosError of it, which gives back the code of an NTSTATUS of
// facility FACILITY_NTWIN32 (7) as it stands.
inline NTSTATUS status_of(std::uint32_t win32_error) noexcept {
  if (win32_error == 0) return STATUS_SUCCESS;
  return static_cast<NTSTATUS>(0xC0070000u | (win32_error & 0xFFFFu));
}

}  // namespace korlix::korlixhw::kernel
