// What every home of the KORLIXHW driver answers alike, seen from a program
// through the Win32 calls alone: the emulated PC's stand-in in the process
// and the real KORLIXHW.SYS under Wine run the same suite. Each test program
// instantiates DriverContract with the homes it has:
//
//   INSTANTIATE_TEST_SUITE_P(Emulated, DriverContract, ::testing::Values(HomeMaker{"emulated", make}),
//                            home_name);
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include <korlix/platform/backend.h>

namespace korlix::korlixhw::contract {

// A running driver on the default machine (the FIFO card at 0x300, the
// 8042, a disk on the primary master, the BIOS LPT table 0x378, 0x278, 0),
// and the system a program reaches it through.
class Home {
 public:
  virtual ~Home() = default;
  virtual platform::Backend& system() = 0;
  // The error the map request fails with where the home gives the process
  // no view of the BIOS table (Wine, which dispatches requests in a process
  // of its own), or 0 where it gives one.
  virtual std::uint32_t map_refused_with() const = 0;
};

struct HomeMaker {
  std::string name;
  std::function<std::unique_ptr<Home>()> make;
};
std::string home_name(const ::testing::TestParamInfo<HomeMaker>& info);
void PrintTo(const HomeMaker& maker, std::ostream* out);

using Block = std::array<std::uint32_t, 12>;

class DriverContract : public ::testing::TestWithParam<HomeMaker> {
 protected:
  void SetUp() override;
  void TearDown() override;

  platform::Backend& system() { return home_->system(); }
  win32::HANDLE open();
  // One request of `function` on `handle` with the buffer as input and
  // output; `returned_` gets the byte count.
  win32::BOOL send(win32::HANDLE handle, std::uint32_t function, std::span<std::uint8_t> in_out, win32::DWORD in,
                   win32::DWORD out);
  win32::BOOL send(std::uint32_t function, Block& block, win32::DWORD in = 48, win32::DWORD out = 48);
  std::uint32_t read_port(std::uint16_t port, std::uint32_t function);
  void write_port(std::uint16_t port, std::uint32_t function, std::uint32_t value);

  std::unique_ptr<Home> home_;
  win32::HANDLE handle_ = nullptr;
  win32::DWORD returned_ = 0;
};

}  // namespace korlix::korlixhw::contract
