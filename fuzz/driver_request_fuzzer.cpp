// The driver core's request decoding, through its emulated home: any control
// code, any buffer sizes and contents, on any handle state, with any one of
// its calls to the machine failing. The emulated Windows copies the request
// into a system buffer exactly as large as the sizes say (where it reuses a
// larger one, the rest is poisoned meanwhile), so AddressSanitizer sees any
// read or write of the driver outside what it was given.
//
// Input: a byte naming the machine call that fails (its number among them;
// 0: none), then a sequence of requests, each
//   byte 0      selects the control code: < 0x80 the NT code of function
//               (byte % 32); otherwise the next four bytes are a raw code
//   bytes 1-4   input size, bytes 5-8 output size (little-endian; cut to 64 KiB)
//   then        the input bytes (as many as the size wants and the data has)

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/korlixhw/driver.h>
#include <korlix/korlixhw/protocol.h>

namespace {

using namespace korlix;

std::uint32_t take32(const std::uint8_t*& data, std::size_t& size) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) value |= std::uint32_t{*data} << (8 * i);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.driver = machine::DriverSetup::running;
  config.journal_capacity = 16;
  emulated::EmulatedPlatform pc(config);
  // The first byte, when not zero, makes that call of the driver to the
  // machine fail: every request must then fail whole or succeed whole.
  if (size > 0) {
    if (*data != 0) pc.faults().fail_nth("hardware.*", *data, win32::ERROR_IO_DEVICE);
    ++data;
    --size;
  }
  const win32::HANDLE device = pc.CreateFileA("\\\\.\\KORLIXHW", win32::GENERIC_READ | win32::GENERIC_WRITE,
                                              win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr,
                                              win32::OPEN_EXISTING, 0, nullptr);
  for (int request = 0; request < 32 && size > 0; ++request) {
    const std::uint8_t selector = *data++;
    --size;
    const std::uint32_t code = selector < 0x80
                                   ? korlixhw::control_code(machine::Flavour::nt, selector % 32u)
                                   : take32(data, size);
    const std::uint32_t in_size = std::min<std::uint32_t>(take32(data, size), 65536);
    const std::uint32_t out_size = std::min<std::uint32_t>(take32(data, size), 65536);
    std::vector<std::uint8_t> in(in_size);
    const std::size_t given = std::min<std::size_t>(in_size, size);
    if (given != 0) std::memcpy(in.data(), data, given);
    data += given;
    size -= given;
    std::vector<std::uint8_t> out(out_size, 0xCC);
    win32::DWORD returned = 0;
    const win32::BOOL ok = pc.DeviceIoControl(device, code, in_size != 0 ? in.data() : nullptr, in_size,
                                              out_size != 0 ? out.data() : nullptr, out_size, &returned, nullptr);
    if (ok != 0 && returned > out_size) __builtin_trap();  // more returned than the caller has room for
  }
  pc.CloseHandle(device);
  // Every mapping of the handle went with it.
  if (pc.windows().driver() != nullptr && pc.windows().driver()->mapping_count() != 0) __builtin_trap();
  return 0;
}
