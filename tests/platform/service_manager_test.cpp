// What the service control manager does for the component, the same on every
// backend that has one: the emulated Windows, and (in Windows builds, under
// Wine where the tests run) the real system. Each test gets a fresh backend
// and a service database without the test's service.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <korlix/emulated/emulated_platform.h>
#include <korlix/platform/backend.h>
#if KORLIX_TEST_WINDOWS_BACKEND
#include <korlix/platform/windows_backend.h>
#endif

namespace korlix::platform {
namespace {

using namespace korlix::win32;  // NOLINT(google-build-using-namespace)

// Not the component's own service: the contract holds for any kernel driver.
constexpr const char* kService = "KORLIXCT";
// An image that exists nowhere, so the service can be registered but never start.
constexpr const char* kImage = "\\SystemRoot\\System32\\drivers\\KORLIXCT.SYS";

// name is the suffix of each test instance, and make builds a fresh backend for every test.
struct BackendMaker {
  const char* name;
  std::function<std::unique_ptr<Backend>()> make;
};

// gtest appends this to each instance's name, for example
// Emulated/ServiceManagerContract.AServiceThatWasNeverCreatedDoesNotExist/emulated.
std::string backend_name(const ::testing::TestParamInfo<BackendMaker>& info) { return info.param.name; }

// The constructor removes any service left over before the test, and the destructor removes it
// again. A failing test thus leaves no service for the next one, which matters on the real system,
// where the database outlives the process.
class ServiceManagerContract : public ::testing::TestWithParam<BackendMaker> {
 protected:
  ServiceManagerContract() : system_(GetParam().make()) { remove_service(); }
  ~ServiceManagerContract() override { remove_service(); }

  // The EXPECT records the error code but still returns null; each caller asserts after it.
  SC_HANDLE open_manager() {
    SC_HANDLE manager = system_->OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    EXPECT_NE(manager, nullptr) << "OpenSCManagerA: " << system_->GetLastError();
    return manager;
  }
  // This registers a demand-start kernel driver pointing at kImage. On failure it returns null and
  // leaves the reason for GetLastError.
  SC_HANDLE create_service(SC_HANDLE manager) {
    return system_->CreateServiceA(manager, kService, kService, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                   SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kImage, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
  }
  // Marked for deletion already, a service goes with its last handle.
  void remove_service() {
    // Without a manager there is nothing to clean up, so it returns silently.
    SC_HANDLE manager = system_->OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return;
    // The service handle is closed before the manager's.
    if (SC_HANDLE service = system_->OpenServiceA(manager, kService, SERVICE_ALL_ACCESS)) {
      system_->DeleteService(service);
      system_->CloseServiceHandle(service);
    }
    system_->CloseServiceHandle(manager);
  }

  // The backend every call in these tests goes through, owned by the fixture.
  std::unique_ptr<Backend> system_;
};

TEST_P(ServiceManagerContract, AServiceThatWasNeverCreatedDoesNotExist) {
  SC_HANDLE manager = open_manager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(system_->OpenServiceA(manager, kService, SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(system_->GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(system_->CloseServiceHandle(manager), kTrue);
}

// The second create must fail with ERROR_SERVICE_EXISTS. The open yields a third handle, and all
// three are closed.
TEST_P(ServiceManagerContract, CreatingItAgainSaysItExistsAndOpeningFindsIt) {
  SC_HANDLE manager = open_manager();
  ASSERT_NE(manager, nullptr);
  SC_HANDLE created = create_service(manager);
  ASSERT_NE(created, nullptr) << "CreateServiceA: " << system_->GetLastError();
  EXPECT_EQ(create_service(manager), nullptr);
  EXPECT_EQ(system_->GetLastError(), ERROR_SERVICE_EXISTS);
  SC_HANDLE opened = system_->OpenServiceA(manager, kService, SERVICE_ALL_ACCESS);
  EXPECT_NE(opened, nullptr) << "OpenServiceA: " << system_->GetLastError();
  // Guarded so a failed open does not pass null to CloseServiceHandle.
  if (opened != nullptr) {
    EXPECT_EQ(system_->CloseServiceHandle(opened), kTrue);
  }
  EXPECT_EQ(system_->CloseServiceHandle(created), kTrue);
  EXPECT_EQ(system_->CloseServiceHandle(manager), kTrue);
}

// Starting fails because kImage exists nowhere. Stopping then fails with ERROR_SERVICE_NOT_ACTIVE
// because the service never ran.
TEST_P(ServiceManagerContract, AServiceWithoutItsImageNeitherStartsNorStops) {
  SC_HANDLE manager = open_manager();
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = create_service(manager);
  ASSERT_NE(service, nullptr) << "CreateServiceA: " << system_->GetLastError();
  EXPECT_EQ(system_->StartServiceA(service, 0, nullptr), kFalse);
  EXPECT_NE(system_->GetLastError(), ERROR_SUCCESS);  // each system names the missing image its own way
  SERVICE_STATUS status{};
  EXPECT_EQ(system_->ControlService(service, SERVICE_CONTROL_STOP, &status), kFalse);
  EXPECT_EQ(system_->GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(system_->CloseServiceHandle(service), kTrue);
  EXPECT_EQ(system_->CloseServiceHandle(manager), kTrue);
}

// The first delete only marks the service, so a second one on the same handle fails. Once its only
// handle closes, opening it finds nothing.
TEST_P(ServiceManagerContract, ADeletedServiceGoesWithItsLastHandle) {
  SC_HANDLE manager = open_manager();
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = create_service(manager);
  ASSERT_NE(service, nullptr) << "CreateServiceA: " << system_->GetLastError();
  EXPECT_EQ(system_->DeleteService(service), kTrue);
  EXPECT_EQ(system_->DeleteService(service), kFalse);
  EXPECT_EQ(system_->GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_EQ(system_->CloseServiceHandle(service), kTrue);
  EXPECT_EQ(system_->OpenServiceA(manager, kService, SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(system_->GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_EQ(system_->CloseServiceHandle(manager), kTrue);
}

// The EmulatedPlatform is wrapped in a unique_ptr<Backend>, so both instances share one maker
// type.
INSTANTIATE_TEST_SUITE_P(Emulated, ServiceManagerContract,
                         ::testing::Values(BackendMaker{"emulated", [] {
                           return std::unique_ptr<Backend>(std::make_unique<emulated::EmulatedPlatform>());
                         }}),
                         backend_name);

#if KORLIX_TEST_WINDOWS_BACKEND
// This instance exists only in builds that define KORLIX_TEST_WINDOWS_BACKEND.
INSTANTIATE_TEST_SUITE_P(Windows, ServiceManagerContract,
                         ::testing::Values(BackendMaker{"windows", [] { return make_windows_backend(); }}),
                         backend_name);
#endif

}  // namespace
}  // namespace korlix::platform
