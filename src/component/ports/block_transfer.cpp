// Runs of bytes or words through one port, and port command lists.

#include <Port_32.h>

#include <cstring>
#include <memory>

#include <korlix/platform/port_instructions.h>
#include <korlix/platform/win32.h>

#include "../link/request.h"

namespace Port_32 {

namespace port = korlix::platform::port;
namespace win32 = korlix::win32;

namespace {

constexpr win32::DWORD kHeaderSize = 4;

// The transfer buffer: port and count, then the elements. Allocated zeroed,
// so whatever part a driver leaves unwritten reads as zeros, never as old
// heap contents.
struct TransferBuffer {
  TransferBuffer(Word port, Word count, win32::DWORD element_size)
      : size(kHeaderSize + element_size * count), bytes(std::make_unique<std::uint8_t[]>(size)) {
    bytes[0] = static_cast<std::uint8_t>(port & 0xFFu);
    bytes[1] = static_cast<std::uint8_t>(port >> 8);
    bytes[2] = static_cast<std::uint8_t>(count & 0xFFu);
    bytes[3] = static_cast<std::uint8_t>(count >> 8);
  }
  std::uint8_t* data() noexcept { return bytes.get() + kHeaderSize; }
  win32::DWORD data_size() const noexcept { return size - kHeaderSize; }

  win32::DWORD size;
  std::unique_ptr<std::uint8_t[]> bytes;
};

void send(HANDLE driver, LongWord code, TransferBuffer& transfer) {
  win32::DWORD returned = 0;
  win32::DeviceIoControl(driver, code, transfer.bytes.get(), transfer.size, transfer.bytes.get(), transfer.size,
                         &returned, nullptr);
}

}  // namespace

void TKorlix::ReadPortFIFO(Word Port, Word Count, void* Buffer) {
  if (!FActiveHW) return;
  if (!FHardAccess) {
    port::rep_insb(Port, Buffer, Count);
    return;
  }
  TransferBuffer transfer(Port, Count, 1);
  send(DriverHandle, CtlCode(link::function::kReadFifoB), transfer);
  if (transfer.data_size() != 0) std::memcpy(Buffer, transfer.data(), transfer.data_size());
}

void TKorlix::WritePortFIFO(Word Port, Word Count, const void* Buffer) {
  if (!FActiveHW) return;
  if (!FHardAccess) {
    port::rep_outsb(Port, Buffer, Count);
    return;
  }
  TransferBuffer transfer(Port, Count, 1);
  if (transfer.data_size() != 0) std::memcpy(transfer.data(), Buffer, transfer.data_size());
  send(DriverHandle, CtlCode(link::function::kWriteFifoB), transfer);
}

void TKorlix::ReadPortWFIFO(Word Port, Word Count, void* Buffer) {
  if (!FActiveHW) return;
  if (!FHardAccess) {
    port::rep_insw(Port, Buffer, Count);
    return;
  }
  TransferBuffer transfer(Port, Count, 2);
  send(DriverHandle, CtlCode(link::function::kReadFifoW), transfer);
  if (transfer.data_size() != 0) std::memcpy(Buffer, transfer.data(), transfer.data_size());
}

void TKorlix::WritePortWFIFO(Word Port, Word Count, const void* Buffer) {
  if (!FActiveHW) return;
  if (!FHardAccess) {
    port::rep_outsw(Port, Buffer, Count);
    return;
  }
  TransferBuffer transfer(Port, Count, 2);
  if (transfer.data_size() != 0) std::memcpy(transfer.data(), Buffer, transfer.data_size());
  send(DriverHandle, CtlCode(link::function::kWriteFifoW), transfer);
}

void TKorlix::PortControl(TPortCommand* Commands, Word Count) {
  if (!FActiveHW) return;
  const win32::DWORD size = win32::DWORD{Count} * sizeof(TPortCommand);
  win32::DWORD returned = 0;
  win32::DeviceIoControl(DriverHandle, CtlCode(link::function::kPortControl), Commands, size, Commands, size,
                         &returned, nullptr);
}

}  // namespace Port_32
