// What a C caller learns of a failure: every code a call gives is listed in
// korlix.h with words of its own, the detail says what the code means for
// the call that failed (with the driver's words), and the open and the
// close keep the error of the step that failed.

#include <gtest/gtest.h>

#include <korlix.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <korlix/machine/windows/emulated_windows.h>
#include <korlix/win32/types.h>

#include "fixture.h"
#include "owned_korlix.h"

namespace korlix::testing {
namespace {

std::map<std::string, std::uint32_t> header_error_codes() {
  std::ifstream header(KORLIX_C_HEADER);
  std::stringstream text;
  text << header.rdbuf();
  const std::string body = text.str();
  std::map<std::string, std::uint32_t> codes;
  const std::regex define(R"(#define KORLIX_ERROR_([A-Z_]+) ([0-9]+))");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), define); it != std::sregex_iterator(); ++it) {
    codes["ERROR_" + (*it)[1].str()] = static_cast<std::uint32_t>(std::stoul((*it)[2].str()));
  }
  return codes;
}

// A code has words of its own when its text is its name, a colon and more.
bool has_words(std::uint32_t code) {
  const std::string text = korlix_error_text(code);
  return text.rfind("ERROR_", 0) == 0 && text.find(": ") != std::string::npos;
}

TEST(ErrorCodes, TheHeaderListsExactlyTheCodesThatHaveWords) {
  const auto codes = header_error_codes();
  ASSERT_GT(codes.size(), 20u);
  for (const auto& [name, code] : codes) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::string(korlix_error_text(code)).rfind(name + ": ", 0), 0u) << korlix_error_text(code);
  }
  std::map<std::uint32_t, std::string> listed;
  for (const auto& [name, code] : codes) listed[code] = name;
  for (std::uint32_t code = 0; code < 20000; ++code) {
    if (has_words(code)) {
      EXPECT_TRUE(listed.count(code)) << korlix_error_text(code) << " is not in korlix.h";
    }
  }
}

class ErrorWords : public ::testing::Test {
 protected:
  std::string detail() const { return korlix_error_detail(); }
};

// A user the administrator let in reaches the parallel ports and no others:
// the keyboard controller's port is refused as a port, not as a want of
// rights to install the driver.
TEST_F(ErrorWords, AForbiddenPortIsAPortProblemInTheDriversWords) {
  emulated::MachineConfig config = machine_with(machine::DriverSetup::running);
  config.windows.driver_parameters["AllowedGroup"] = machine::sids::kUsers;
  TestMachine machine(config);
  machine.windows().set_administrator(false);
  OwnedKorlix k(korlix_create());
  ASSERT_EQ(korlix_open_driver(k.get()), 1) << detail();
  EXPECT_EQ(detail(), "");
  std::uint8_t value = 0x5A;
  EXPECT_EQ(korlix_get_port_b(k.get(), 0x64, &value), 0);
  EXPECT_EQ(korlix_last_error(), win32::ERROR_ACCESS_DENIED);
  EXPECT_EQ(value, 0x5A);
  const std::string words = detail();
  EXPECT_EQ(words.rfind("korlix_get_port_b: ERROR_ACCESS_DENIED (5): the driver refused the port", 0), 0u) << words;
  EXPECT_NE(words.find("; the driver says: "), std::string::npos) << words;
  EXPECT_NE(words.find("port 0x0064"), std::string::npos) << words;
  EXPECT_EQ(words.find("installing"), std::string::npos) << words;
  // The next call that succeeds leaves no words behind.
  EXPECT_EQ(korlix_get_port_b(k.get(), 0x379, &value), 1);
  EXPECT_EQ(detail(), "");
}

TEST_F(ErrorWords, EachCodeReadsAsItMeansForTheCallThatFailed) {
  struct Case {
    const char* name;
    std::function<std::int32_t(korlix_t*)> call;
    std::uint32_t error;
    const char* says;
  } const cases[] = {
      {"no drive",
       [](korlix_t* k) {
         korlix_hdd_info info{};
         info.size = sizeof info;
         return korlix_get_hdd_info(k, 3, 1, &info);
       },
       win32::ERROR_BAD_UNIT, "korlix_get_hdd_info: ERROR_BAD_UNIT (20): no drive answers at that index"},
      {"pin out of range", [](korlix_t* k) { return korlix_set_pin(k, 18, 1); }, win32::ERROR_INVALID_PARAMETER,
       "korlix_set_pin: ERROR_INVALID_PARAMETER (87): an argument is out of range"},
      {"closed link",
       [](korlix_t*) {
         OwnedKorlix closed(korlix_create());
         return korlix_lpt_strobe(closed.get());
       },
       win32::ERROR_NOT_READY, "korlix_lpt_strobe: ERROR_NOT_READY (21): the driver link is not open"},
  };
  TestMachine machine;
  OwnedKorlix k(korlix_create());
  ASSERT_EQ(korlix_open_driver(k.get()), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(k.get()), 0);
    EXPECT_EQ(korlix_last_error(), c.error);
    EXPECT_EQ(detail().rfind(c.says, 0), 0u) << detail();
  }
}

TEST_F(ErrorWords, RefusedRightsToInstallReadAsRightsForTheOpen) {
  emulated::MachineConfig config = emulated::default_machine();
  config.windows.administrator = false;
  TestMachine machine(config);
  OwnedKorlix k(korlix_create());
  EXPECT_EQ(korlix_open_driver(k.get()), 0);
  EXPECT_EQ(detail().rfind("korlix_open_driver: ERROR_ACCESS_DENIED (5): installing and starting the driver takes "
                           "an administrator",
                           0),
            0u)
      << detail();
}

// The open installs and starts the driver, then fails to open its device:
// the service manager's handle closed after that must not wipe the error.
TEST_F(ErrorWords, TheOpenKeepsTheErrorOfTheStepThatFailed) {
  TestMachine machine;
  const unsigned before = machine.faults().injected();
  machine.faults().fail_nth("CreateFileA", 2, win32::ERROR_SHARING_VIOLATION);
  OwnedKorlix k(korlix_create());
  EXPECT_EQ(korlix_open_driver(k.get()), 0);
  EXPECT_EQ(machine.faults().injected(), before + 1);
  EXPECT_EQ(korlix_last_error(), win32::ERROR_SHARING_VIOLATION);
  EXPECT_NE(detail().find("has the driver open"), std::string::npos) << detail();
}

// The close always closes the link; a service it could not stop or remove
// fails the call all the same.
TEST_F(ErrorWords, TheCloseReportsAServiceItCouldNotStopOrRemove) {
  for (const char* step : {"ControlService", "DeleteService"}) {
    SCOPED_TRACE(step);
    TestMachine machine;
    OwnedKorlix k(korlix_create());
    ASSERT_EQ(korlix_open_driver(k.get()), 1);
    const unsigned before = machine.faults().injected();
    machine.faults().fail_next(step, win32::ERROR_ACCESS_DENIED);
    EXPECT_EQ(korlix_close_driver(k.get()), 0);
    EXPECT_EQ(machine.faults().injected(), before + 1);
    EXPECT_EQ(korlix_last_error(), win32::ERROR_ACCESS_DENIED);
    EXPECT_NE(detail().find("the link is closed, but the driver's service could not be stopped or removed"),
              std::string::npos)
        << detail();
    std::uint8_t active = 9;
    EXPECT_EQ(korlix_get_active_hw(k.get(), &active), 1);
    EXPECT_EQ(active, 0);
    // Closing what is closed is no failure.
    EXPECT_EQ(korlix_close_driver(k.get()), 1);
  }
  TestMachine machine;
  OwnedKorlix k(korlix_create());
  ASSERT_EQ(korlix_open_driver(k.get()), 1);
  EXPECT_EQ(korlix_close_driver(k.get()), 1) << detail();
}

}  // namespace
}  // namespace korlix::testing
