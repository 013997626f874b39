// Runs of bytes or words through one port, and port command lists.

#include <Port_32.h>

#include <cstring>
#include <memory>
#include <type_traits>

#include <korlix/platform/port_instructions.h>

#include "link/request.h"

namespace Port_32 {

namespace port = korlix::platform::port;
namespace win32 = korlix::win32;

namespace {

constexpr win32::DWORD kHeaderSize = 4;

// The transfer buffer: port and count, then the elements. Allocated zeroed,
// so whatever part a driver leaves unwritten reads as zeros, never as old
// heap contents.
class TransferBuffer {
 public:
  TransferBuffer(Word port, Word count, win32::DWORD element_size)
      : size_(kHeaderSize + element_size * count), bytes_(std::make_unique<std::uint8_t[]>(size_)) {
    bytes_[0] = static_cast<std::uint8_t>(port & 0xFFu);
    bytes_[1] = static_cast<std::uint8_t>(port >> 8);
    bytes_[2] = static_cast<std::uint8_t>(count & 0xFFu);
    bytes_[3] = static_cast<std::uint8_t>(count >> 8);
  }
  std::uint8_t* elements() noexcept { return bytes_.get() + kHeaderSize; }
  win32::DWORD elements_size() const noexcept { return size_ - kHeaderSize; }
  // The whole buffer goes to the driver and comes back from it.
  void send(HANDLE driver, LongWord control_code) {
    link::send_buffer(driver, control_code, bytes_.get(), size_, bytes_.get(), size_);
  }

 private:
  win32::DWORD size_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

// One run through one port: a driver request with the elements in the
// transfer buffer, or the process's own string instruction. A read copies
// the elements out after the request, a write copies them in before it.
template <class Buffer>
void run_fifo(bool through_driver, HANDLE driver, LongWord control_code, Word port, Word count,
              win32::DWORD element_size, Buffer* buffer, void (*instruction)(Word, Buffer*, std::uint32_t) noexcept) {
  if (!through_driver) {
    instruction(port, buffer, count);
    return;
  }
  constexpr bool kWrite = std::is_const_v<Buffer>;
  TransferBuffer transfer(port, count, element_size);
  const win32::DWORD size = transfer.elements_size();
  if constexpr (kWrite) {
    if (size != 0) std::memcpy(transfer.elements(), buffer, size);
  }
  transfer.send(driver, control_code);
  if constexpr (!kWrite) {
    if (size != 0) std::memcpy(buffer, transfer.elements(), size);
  }
}

}  // namespace

void TKorlix::ReadPortFIFO(Word Port, Word Count, void* Buffer) {
  if (!FActiveHW) return;
  run_fifo(FHardAccess, DriverHandle, CtlCode(link::function::kReadFifoB), Port, Count, 1, Buffer, port::rep_insb);
}

void TKorlix::WritePortFIFO(Word Port, Word Count, const void* Buffer) {
  if (!FActiveHW) return;
  run_fifo(FHardAccess, DriverHandle, CtlCode(link::function::kWriteFifoB), Port, Count, 1, Buffer, port::rep_outsb);
}

void TKorlix::ReadPortWFIFO(Word Port, Word Count, void* Buffer) {
  if (!FActiveHW) return;
  run_fifo(FHardAccess, DriverHandle, CtlCode(link::function::kReadFifoW), Port, Count, 2, Buffer, port::rep_insw);
}

void TKorlix::WritePortWFIFO(Word Port, Word Count, const void* Buffer) {
  if (!FActiveHW) return;
  run_fifo(FHardAccess, DriverHandle, CtlCode(link::function::kWriteFifoW), Port, Count, 2, Buffer, port::rep_outsw);
}

void TKorlix::PortControl(TPortCommand* Commands, Word Count) {
  if (!FActiveHW) return;
  const win32::DWORD size = win32::DWORD{Count} * sizeof(TPortCommand);
  link::send_buffer(DriverHandle, CtlCode(link::function::kPortControl), Commands, size, Commands, size);
}

}  // namespace Port_32
