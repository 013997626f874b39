// Who may use the driver and what each caller reaches, on the emulated
// Windows through the driver's one core: SYSTEM, Administrators and the
// group the service names open the device; an administrator reaches every
// port, a member of the group the parallel ports found (their extended
// registers too) and what Parameters\Ports adds; a list that cannot be read
// stops the driver from starting.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/korlixhw/protocol.h>

namespace korlix::korlixhw {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)
using machine::DriverSetup;
using Block = std::array<std::uint32_t, 12>;

// A port as the journal writes it.
std::string port_text(std::uint16_t port) {
  char text[16];
  std::snprintf(text, sizeof text, "port 0x%04X", port);
  return text;
}

constexpr const char* kOtherGroup = "S-1-5-21-1004336348-1177238915-682003330-1001";

enum class Kind : std::uint8_t { administrator, allowed_group, other };

struct CallerCase {
  const char* name;
  Kind kind;
};
constexpr CallerCase kCallers[] = {
    {"administrator", Kind::administrator},
    {"member of the allowed group", Kind::allowed_group},
    {"other user", Kind::other},
};

struct PortCase {
  const char* name;
  std::uint16_t port;
  std::uint32_t function;  // the read request
};
constexpr PortCase kPorts[] = {
    {"LPT1's data register", 0x378, function::kReadPortB},
    {"LPT1's ECR (its extended range)", 0x77A, function::kReadPortB},
    {"CMOS", 0x70, function::kReadPortB},
    {"the 8042's command port", 0x64, function::kReadPortB},
    {"PCI configuration", 0xCF8, function::kReadPortL},
    {"the primary ATA channel's status", 0x1F7, function::kReadPortB},
    {"the FIFO card", 0x300, function::kReadPortB},
};

struct ListCase {
  const char* name;
  std::optional<std::string> ports;  // Parameters\Ports; none: not set
  bool readable;
  // The ports a member of the group reaches with it, by kPorts' names.
  std::vector<std::uint16_t> members_reach;
};
const ListCase kLists[] = {
    {"default", std::nullopt, true, {0x378, 0x77A}},
    {"widened", "# CMOS, the FIFO card and PCI configuration\n0x70-0x71, 0x300-0x307\n0xCF8-0xCFF", true,
     {0x378, 0x77A, 0x70, 0xCF8, 0x300}},
    {"malformed", "0x70-0x71, 100", false, {}},
};

class AccessPolicy : public ::testing::Test {
 protected:
  // The machine with the driver installed, its service naming Users, and an
  // administrator's start of it: the start's error.
  DWORD start(const ListCase& list) {
    emulated::MachineConfig config = machine_;
    config.devices.parallel_ecp = true;
    config.windows.driver = DriverSetup::installed;
    config.windows.driver_parameters["AllowedGroup"] = machine::sids::kUsers;
    if (list.ports) config.windows.driver_parameters["Ports"] = *list.ports;
    pc_ = std::make_unique<emulated::EmulatedPlatform>(config);
    const SC_HANDLE manager = pc_->OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const SC_HANDLE service = pc_->OpenServiceA(manager, "KORLIXHW", SERVICE_ALL_ACCESS);
    const DWORD error = pc_->StartServiceA(service, 0, nullptr) ? ERROR_SUCCESS : pc_->GetLastError();
    pc_->CloseServiceHandle(service);
    pc_->CloseServiceHandle(manager);
    return error;
  }
  void become(Kind kind) {
    pc_->windows().set_administrator(kind == Kind::administrator);
    pc_->windows().set_groups({machine::sids::kEveryone, kind == Kind::other ? kOtherGroup : machine::sids::kUsers});
  }
  HANDLE open() {
    return pc_->CreateFileA(kDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  }
  // A request of `function` with `data` as its input and output: its error.
  DWORD send(HANDLE h, std::uint32_t function, void* data, DWORD size, DWORD out_size) {
    DWORD returned = 0;
    return pc_->DeviceIoControl(h, control_code(Flavour::nt, function), data, size, data, out_size, &returned, nullptr)
               ? ERROR_SUCCESS
               : pc_->GetLastError();
  }
  DWORD read_port(HANDLE h, std::uint16_t port, std::uint32_t function) {
    Block block{};
    block[word::kPort] = port;
    return send(h, function, block.data(), kRequestBlockSize, kRequestBlockSize);
  }

  emulated::MachineConfig machine_ = emulated::default_machine();
  std::unique_ptr<emulated::EmulatedPlatform> pc_;
};

// A card's ports are in no BIOS table: the driver finds them on the PCI
// bus, and a member reaches its standard registers and its extended range
// (the ECR at +2), and no more of the card than that.
TEST_F(AccessPolicy, OnTodaysPcAMemberReachesTheCardsRegistersAndItsEcr) {
  machine_ = machine::today_machine();
  ASSERT_EQ(start(kLists[0]), ERROR_SUCCESS);
  become(Kind::allowed_group);
  const HANDLE h = open();
  ASSERT_NE(h, invalid_handle_value());
  for (const std::uint16_t port : std::initializer_list<std::uint16_t>{0xD010, 0xD011, 0xD012, 0xD000, 0xD001, 0xD002}) {
    EXPECT_EQ(read_port(h, port, function::kReadPortB), ERROR_SUCCESS) << std::hex << port;
  }
  for (const std::uint16_t port : std::initializer_list<std::uint16_t>{0xD013, 0xD017, 0xD003, 0xCFC, 0x378}) {
    EXPECT_EQ(read_port(h, port, function::kReadPortB), ERROR_ACCESS_DENIED) << std::hex << port;
  }
  pc_->CloseHandle(h);
}

TEST_F(AccessPolicy, EachCallerReachesWhatTheRuleGivesIt) {
  for (const ListCase& list : kLists) {
    for (const CallerCase& caller : kCallers) {
      SCOPED_TRACE(std::string(list.name) + " list, " + caller.name);
      const DWORD started = start(list);
      if (!list.readable) {
        EXPECT_EQ(started, ERROR_INVALID_DATA);
        const auto refused = pc_->journal().entries_of("start");
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].args(), "Parameters\\Ports: \"100\" is not a port or a range of ports (write ports in hex "
                                     "with 0x or h, e.g. 0x378 or 378h; a range as 0x300-0x31F)");
        become(caller.kind);
        EXPECT_EQ(open(), invalid_handle_value());
        EXPECT_EQ(pc_->GetLastError(), ERROR_FILE_NOT_FOUND) << "no device: the driver did not start";
        continue;
      }
      ASSERT_EQ(started, ERROR_SUCCESS);
      become(caller.kind);
      const HANDLE h = open();
      if (caller.kind == Kind::other) {
        EXPECT_EQ(h, invalid_handle_value());
        EXPECT_EQ(pc_->GetLastError(), ERROR_ACCESS_DENIED);
        continue;
      }
      ASSERT_NE(h, invalid_handle_value());
      for (const PortCase& port : kPorts) {
        SCOPED_TRACE(port.name);
        const bool reaches = caller.kind == Kind::administrator ||
                             std::find(list.members_reach.begin(), list.members_reach.end(), port.port) !=
                                 list.members_reach.end();
        const auto before = pc_->journal().last_sequence();
        EXPECT_EQ(read_port(h, port.port, port.function), reaches ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
        if (reaches) continue;
        bool journaled = false;
        for (const auto& entry : pc_->journal().since(before)) {
          journaled = journaled || (entry.source == machine::Source::driver &&
                                    entry.args().find(port_text(port.port)) != std::string::npos &&
                                    entry.args().find("Parameters\\Ports") != std::string::npos);
        }
        EXPECT_TRUE(journaled) << "the journal names the port and where the list lives";
      }
      pc_->CloseHandle(h);
    }
  }
}

// A member's requests that go beyond single ports keep to the same rule: a
// command list naming one port outside touches none, and the disk and the
// keyboard controller, which are not the users' ports, are refused.
TEST_F(AccessPolicy, AMembersOtherRequestsKeepToTheUsersPorts) {
  ASSERT_EQ(start(kLists[0]), ERROR_SUCCESS);
  become(Kind::allowed_group);
  const HANDLE h = open();
  ASSERT_NE(h, invalid_handle_value());
  const auto data_before = pc_->parallel_port(1)->state();
  // write 0x55 to LPT1's data, then 0xFE to the 8042's command port
  std::array<std::uint8_t, 8> list = {command::kWrite, 0x55, 0x78, 0x03, command::kWrite, 0xFE, 0x64, 0x00};
  EXPECT_EQ(send(h, function::kPortControl, list.data(), 8, 8), ERROR_ACCESS_DENIED);
  EXPECT_EQ(pc_->parallel_port(1)->state(), data_before) << "nothing of the list ran";
  const auto refusals = pc_->journal().entries_of("port control");
  ASSERT_FALSE(refusals.empty());
  EXPECT_NE(refusals.back().args().find("command 1: port 0x0064"), std::string::npos) << refusals.back().args();

  std::array<std::uint8_t, kIdentifySize> identify{};
  EXPECT_EQ(send(h, function::kIdentify, identify.data(), kIdentifyRequestSize, kIdentifySize), ERROR_ACCESS_DENIED);
  std::uint32_t scan_code = 0x1C;
  EXPECT_EQ(send(h, function::kPutScanCode, &scan_code, kScanCodeRequestSize, 0), ERROR_ACCESS_DENIED);
  // FIFO transfers too: four bytes from the FIFO card.
  std::array<std::uint8_t, 8> fifo = {0x00, 0x03, 4, 0};
  EXPECT_EQ(send(h, function::kReadFifoB, fifo.data(), 8, 8), ERROR_ACCESS_DENIED);
  pc_->CloseHandle(h);
}

}  // namespace
}  // namespace korlix::korlixhw
