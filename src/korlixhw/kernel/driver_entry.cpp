// KORLIXHW.SYS's entry and dispatch routines: the device \Device\KORLIXHW
// with the link \DosDevices\KORLIXHW (\\.\KORLIXHW to programs), open to
// SYSTEM, Administrators and the group its service names, one file state
// per open file object, and every request handed to the driver core one at
// a time.

#include "nt_api.h"

#include "device_security.h"
#include "driver_core.h"
#include "kernel_runtime.h"
#include "kernel_settings.h"

namespace korlix::korlixhw::kernel {
namespace {

constexpr ULONG kPoolTag = 0x786C724B;  // 'Krlx', as pool tools show it

// Where the file states come from: never from executable memory. Windows 8
// and later, where memory integrity exists, have the non-executable
// non-paged pool; older releases refuse that type, and get paged pool,
// which was never executable and serves a state only touched at passive
// level.
POOL_TYPE g_pool = PagedPool;

POOL_TYPE pool_for_this_release() noexcept {
  RTL_OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!NT_SUCCESS(RtlGetVersion(&version))) return PagedPool;
  const bool windows8 = version.dwMajorVersion > 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion >= 2);
  return windows8 ? NonPagedPoolNx : PagedPool;
}

// One request at a time: a command list, an IDENTIFY or a FIFO run is a
// sequence of port accesses another process's request must not cut into.
KMUTEX g_lock;

class Locked {
 public:
  Locked() noexcept { KeWaitForSingleObject(&g_lock, Executive, KernelMode, FALSE, nullptr); }
  ~Locked() { KeReleaseMutex(&g_lock, FALSE); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

constexpr PCWSTR kDeviceName = L"\\Device\\KORLIXHW";
constexpr PCWSTR kLinkName = L"\\DosDevices\\KORLIXHW";

UNICODE_STRING named(PCWSTR text) noexcept {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, text);
  return name;
}

NTSTATUS complete(PIRP irp, NTSTATUS status, ULONG_PTR information = 0) noexcept {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

void* state_of(PIO_STACK_LOCATION stack) noexcept {
  return stack->FileObject == nullptr ? nullptr : stack->FileObject->FsContext;
}

// The device itself opens; a name below it (\\.\KORLIXHW\x) does not.
NTSTATUS NTAPI on_create(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->FileObject == nullptr || stack->FileObject->FileName.Length != 0) {
    return complete(irp, STATUS_OBJECT_NAME_NOT_FOUND);
  }
  void* state = ExAllocatePoolWithTag(g_pool, file_state_size(), kPoolTag);
  if (state == nullptr) return complete(irp, STATUS_INSUFFICIENT_RESOURCES);
  if (const std::uint32_t error = open_file(state, opener_is_administrator(irp)); error != 0) {
    ExFreePoolWithTag(state, kPoolTag);
    return complete(irp, status_of(error));
  }
  stack->FileObject->FsContext = state;
  return complete(irp, STATUS_SUCCESS);
}

// The process's last handle is gone: what it mapped goes, in its context.
NTSTATUS NTAPI on_cleanup(PDEVICE_OBJECT, PIRP irp) {
  if (void* state = state_of(IoGetCurrentIrpStackLocation(irp))) {
    Locked lock;
    release_file(state);
  }
  return complete(irp, STATUS_SUCCESS);
}

NTSTATUS NTAPI on_close(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (void* state = state_of(stack)) {
    {
      Locked lock;
      release_file(state);  // nothing left where the cleanup came first
    }
    stack->FileObject->FsContext = nullptr;
    ExFreePoolWithTag(state, kPoolTag);
  }
  return complete(irp, STATUS_SUCCESS);
}

NTSTATUS NTAPI on_device_control(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  const ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
  // Only a buffered request's system buffer holds its input; the core
  // refuses the others by their code.
  auto* buffer = METHOD_FROM_CTL_CODE(code) == METHOD_BUFFERED
                     ? static_cast<std::uint8_t*>(irp->AssociatedIrp.SystemBuffer)
                     : nullptr;
  Answer answer{};
  {
    Locked lock;
    answer = device_control(state_of(stack), code, buffer, stack->Parameters.DeviceIoControl.InputBufferLength,
                            stack->Parameters.DeviceIoControl.OutputBufferLength);
  }
  return complete(irp, status_of(answer.error), answer.error == 0 ? answer.information : 0);
}

void NTAPI on_unload(PDRIVER_OBJECT driver) {
  UNICODE_STRING link = named(kLinkName);
  IoDeleteSymbolicLink(&link);
  if (driver->DeviceObject != nullptr) IoDeleteDevice(driver->DeviceObject);
  stop_driver();
  run_destructors();
}

}  // namespace
}  // namespace korlix::korlixhw::kernel

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path) {
  using namespace korlix::korlixhw::kernel;  // NOLINT(google-build-using-namespace)
  run_constructors();
  KeInitializeMutex(&g_lock, 0);
  g_pool = pool_for_this_release();
  const KernelSettings settings = read_settings(registry_path);
  if (const std::uint32_t error = start_driver({settings.allowed_group.text, settings.allowed_group.size},
                                               {settings.ports.text, settings.ports.size});
      error != 0) {
    // The reason, for a kernel debugger or DebugView: the service manager
    // passes on only the error.
    if (const char* why = start_refusal()) DbgPrint("KORLIXHW: the driver does not start: %s\n", why);
    run_destructors();
    return status_of(error);
  }
  UNICODE_STRING device = named(kDeviceName);
  PDEVICE_OBJECT object = nullptr;
  NTSTATUS status = IoCreateDevice(driver, 0, &device, FILE_DEVICE_UNKNOWN, FILE_DEVICE_SECURE_OPEN, FALSE, &object);
  // Its own DACL before anybody can reach it by name: the device does not
  // stay open to everyone if that fails.
  if (NT_SUCCESS(status)) {
    std::span<const std::uint8_t> openers[3];
    status = protect_device(object, std::span(openers, device_openers(openers)));
    if (!NT_SUCCESS(status)) IoDeleteDevice(object);
  }
  if (NT_SUCCESS(status)) {
    UNICODE_STRING link = named(kLinkName);
    status = IoCreateSymbolicLink(&link, &device);
    if (!NT_SUCCESS(status)) IoDeleteDevice(object);
  }
  if (!NT_SUCCESS(status)) {
    stop_driver();
    run_destructors();
    return status;
  }
  object->Flags |= DO_BUFFERED_IO;
  object->Flags &= ~static_cast<ULONG>(DO_DEVICE_INITIALIZING);
  driver->MajorFunction[IRP_MJ_CREATE] = on_create;
  driver->MajorFunction[IRP_MJ_CLEANUP] = on_cleanup;
  driver->MajorFunction[IRP_MJ_CLOSE] = on_close;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = on_device_control;
  driver->DriverUnload = on_unload;
  return STATUS_SUCCESS;
}
