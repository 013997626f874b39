// The Windows backend against a real system without our driver: Wine's
// service manager and device namespace, in the test run's own Wine prefix.
// The device never opens and the service never starts, as on a Windows
// machine where KORLIXHW.SYS is missing; the direct path's instructions are
// refused by the system, and the program sees it.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <Port_32.h>
#include <korlix/platform/backend.h>
#include <korlix/platform/windows_backend.h>

#include "fixture.h"
#include "forwarding_backend.h"
#include "privileged_instruction_watcher.h"

namespace korlix::platform {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)

constexpr const char* kService = "KORLIXHW";

// Passes every call on to its target and keeps what the service calls gave.
// Sleep returns at once: the component's pauses are for a real driver, and
// a test waits on no clock.
class Recorder final : public testing::ForwardingBackend {
 public:
  explicit Recorder(Backend& target, Backend& ports) : ForwardingBackend(target), target_(target), ports_(ports) {}

  SC_HANDLE CreateServiceA(SC_HANDLE a, LPCSTR b, LPCSTR c, DWORD d, DWORD e, DWORD f, DWORD g, LPCSTR h, LPCSTR i,
                           LPDWORD j, LPCSTR k, LPCSTR l, LPCSTR m) override {
    SC_HANDLE s = ForwardingBackend::CreateServiceA(a, b, c, d, e, f, g, h, i, j, k, l, m);
    create_service_errors.push_back(s != nullptr ? ERROR_SUCCESS : target_.GetLastError());
    return s;
  }
  BOOL StartServiceA(SC_HANDLE a, DWORD b, LPCSTR* c) override {
    const BOOL started = ForwardingBackend::StartServiceA(a, b, c);
    start_results.push_back(started);
    return started;
  }
  void Sleep(DWORD) override {}
  // The port instructions are the ports backend's to perform or decline.
  bool perform_trapped(TrappedPortInstruction& t) override { return ports_.perform_trapped(t); }

  std::vector<DWORD> create_service_errors;
  std::vector<BOOL> start_results;

 private:
  Backend& target_;
  Backend& ports_;
};

// The component leaves the service registered after a failed open; the
// test's cleanup removes it so that each test starts from a system without it.
void remove_service(Backend& system) {
  SC_HANDLE manager = system.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr) << "OpenSCManagerA: " << system.GetLastError();
  if (SC_HANDLE service = system.OpenServiceA(manager, kService, SERVICE_ALL_ACCESS)) {
    // Marked for deletion already: it goes with its last handle.
    if (system.DeleteService(service) == kFalse) {
      EXPECT_EQ(system.GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    system.CloseServiceHandle(service);
  }
  system.CloseServiceHandle(manager);
}

bool service_registered(Backend& system) {
  SC_HANDLE manager = system.OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  SC_HANDLE service = system.OpenServiceA(manager, kService, SERVICE_QUERY_STATUS);
  if (service != nullptr) system.CloseServiceHandle(service);
  system.CloseServiceHandle(manager);
  return service != nullptr;
}

class WindowsBackendTest : public ::testing::Test {
 protected:
  WindowsBackendTest() { remove_service(*system_); }
  ~WindowsBackendTest() override { remove_service(*system_); }
  std::unique_ptr<Backend> system_ = make_windows_backend();
};

TEST_F(WindowsBackendTest, IsTheRealSystemButNotTheDefault) {
  EXPECT_STREQ(system_->name(), "windows");
  EXPECT_STREQ(current().name(), "emulated");
  char directory[260] = {};
  const UINT n = system_->GetWindowsDirectoryA(directory, sizeof directory);
  ASSERT_GT(n, 0u);
  EXPECT_LT(n, sizeof directory);
  EXPECT_EQ(std::string_view(directory, n).substr(1, 2), ":\\");
  // A failure's reason is the system's, kept for GetLastError.
  EXPECT_EQ(system_->CreateFileA("\\\\.\\KORLIXHW", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr),
            invalid_handle_value());
  EXPECT_EQ(system_->GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE null_device = system_->CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(null_device, invalid_handle_value()) << system_->GetLastError();
  EXPECT_EQ(system_->CloseHandle(null_device), kTrue);
  EXPECT_EQ(system_->CloseHandle(null_device), kFalse);  // closed already
  EXPECT_EQ(system_->GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(WindowsBackendTest, WithoutTheDriverOpenDriverFailsAndTheServiceStaysRegistered) {
  Recorder recorder(*system_, *system_);
  ScopedBackend use(recorder);
  auto first = std::make_unique<Port_32::TKorlix>(nullptr);
  EXPECT_FALSE(first->OpenDriver());
  // It registered the service and could not start it: there is no image.
  EXPECT_EQ(recorder.create_service_errors, std::vector<DWORD>{ERROR_SUCCESS});
  EXPECT_FALSE(recorder.start_results.empty());
  for (const BOOL started : recorder.start_results) EXPECT_EQ(started, kFalse);
  EXPECT_TRUE(service_registered(*system_));

  // A second object finds the service registered and fails the same way.
  auto second = std::make_unique<Port_32::TKorlix>(nullptr);
  EXPECT_FALSE(second->OpenDriver());
  ASSERT_EQ(recorder.create_service_errors.size(), 2u);
  EXPECT_EQ(recorder.create_service_errors[1], ERROR_SERVICE_EXISTS);
  second.reset();
  first.reset();
  EXPECT_TRUE(service_registered(*system_));
}

// No driver open through the Windows backend: the system refuses the direct
// path's instructions and nothing carries them out, so the program sees the
// privileged-instruction exception at each, as a program that executes IN or
// OUT on Windows does. Nothing passes for an empty port.
TEST_F(WindowsBackendTest, WithoutTheDriverTheDirectPathRaisesThePrivilegedInstructionException) {
  // The link opens on an emulated machine; the port instructions are the
  // Windows backend's, which has no driver to give them to.
  testing::TestMachine m;
  Recorder ports_from_windows(m.platform(), *system_);
  ScopedBackend use(ports_from_windows);
  auto k = std::make_unique<Port_32::TKorlix>(nullptr);
  ASSERT_TRUE(k->OpenDriver());
  k->SetHardAccess(false);
  port::PrivilegedInstructionWatcher watcher;
  ASSERT_TRUE(watcher.watching());
  k->SetPortB(0x307, 0x12);  // the FIFO card's scratch register
  (void)k->GetPortW(0x300);
  std::vector<std::uint8_t> bytes(4, 0x11);
  k->ReadPortFIFO(0x300, 4, bytes.data());
  EXPECT_EQ(watcher.seen(), 3);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(4, 0x11)) << "a refused read made up its bytes";
  EXPECT_EQ(m.journal().count(machine::Source::cpu), 0u);  // nothing reached the machine's ports
  k->SetHardAccess(true);
  EXPECT_EQ(k->GetPortB(0x307), 0x00);  // the write went nowhere
  k->CloseDriver();
}

}  // namespace
}  // namespace korlix::platform
