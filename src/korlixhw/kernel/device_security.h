// The device's own security: whom the object manager lets open it, and who
// of those is an administrator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korlix::korlixhw::kernel {

// Gives `device` (a PDEVICE_OBJECT) a DACL that grants every access to each
// of `sids` (binary SIDs) and to nobody else: NTSTATUS, as the kernel's
// calls gave it.
long protect_device(void* device, std::span<const std::span<const std::uint8_t>> sids) noexcept;

// Whether the opener of an IRP_MJ_CREATE (a PIRP) holds Administrators,
// enabled: an administrator whose token UAC filtered is not one.
bool opener_is_administrator(void* irp) noexcept;

}  // namespace korlix::korlixhw::kernel
