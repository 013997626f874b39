// The service's Parameters key, through the kernel's registry calls. The
// values are short and read once, at DriverEntry: fixed buffers of the
// driver's own, no pool.

#include "kernel_settings.h"

#include "nt_api.h"

namespace korlix::korlixhw::kernel {
namespace {

// Room for a SID's text, and for a list of ports with its comments.
constexpr std::size_t kGroupRoom = 192;
constexpr std::size_t kPortsRoom = 4096;
// What KeyValuePartialInformation holds before the data: four ULONGs.
constexpr std::size_t kHeader = 3 * sizeof(ULONG);

char g_group[kGroupRoom];
char g_ports[kPortsRoom];
// The registry hands back UTF-16: twice the room, and the header.
alignas(8) UCHAR g_value[kHeader + 2 * kPortsRoom + 8];

constexpr char kNotText[] = "(a value that is not text)";
constexpr char kTooLong[] = "(a value too long to take)";
constexpr char kNotAscii[] = "(a value with characters beyond ASCII)";

SettingText told(char* into, std::size_t room, const char* words) noexcept {
  std::size_t n = 0;
  for (; words[n] != '\0' && n + 1 < room; ++n) into[n] = words[n];
  return {into, n};
}

UNICODE_STRING unicode_name(PCWSTR text) noexcept {
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, text);
  return name;
}

SettingText read_value(HANDLE key, PCWSTR name, char* into, std::size_t room) noexcept {
  UNICODE_STRING value_name = unicode_name(name);
  ULONG length = 0;
  const NTSTATUS status =
      ZwQueryValueKey(key, &value_name, KeyValuePartialInformation, g_value, sizeof g_value, &length);
  if (status == STATUS_OBJECT_NAME_NOT_FOUND) return {into, 0};
  if (status == STATUS_BUFFER_OVERFLOW || status == STATUS_BUFFER_TOO_SMALL) return told(into, room, kTooLong);
  if (!NT_SUCCESS(status)) return {into, 0};
  const auto* info = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(g_value);
  if (info->Type != REG_SZ && info->Type != REG_EXPAND_SZ && info->Type != REG_MULTI_SZ) {
    return told(into, room, kNotText);
  }
  const auto* wide = reinterpret_cast<const WCHAR*>(info->Data);
  std::size_t count = info->DataLength / sizeof(WCHAR);
  // A string's own terminator is no part of it (a multi-string's inner
  // NULs are, and part its items).
  while (count != 0 && wide[count - 1] == 0) --count;
  if (count >= room) return told(into, room, kTooLong);
  for (std::size_t i = 0; i < count; ++i) {
    if (wide[i] > 0x7F) return told(into, room, kNotAscii);
    into[i] = static_cast<char>(wide[i]);
  }
  return {into, count};
}

}  // namespace

KernelSettings read_settings(const void* registry_path) noexcept {
  KernelSettings settings{{g_group, 0}, {g_ports, 0}};
  const auto* service = static_cast<const UNICODE_STRING*>(registry_path);
  if (service == nullptr) return settings;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, const_cast<UNICODE_STRING*>(service), OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE,
                             nullptr, nullptr);
  HANDLE service_key = nullptr;
  if (!NT_SUCCESS(ZwOpenKey(&service_key, KEY_READ, &attributes))) return settings;
  UNICODE_STRING parameters = unicode_name(L"Parameters");
  InitializeObjectAttributes(&attributes, &parameters, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, service_key, nullptr);
  HANDLE key = nullptr;
  const NTSTATUS opened = ZwOpenKey(&key, KEY_READ, &attributes);
  ZwClose(service_key);
  if (!NT_SUCCESS(opened)) return settings;  // no Parameters: nothing set
  settings.allowed_group = read_value(key, L"AllowedGroup", g_group, kGroupRoom);
  settings.ports = read_value(key, L"Ports", g_ports, kPortsRoom);
  ZwClose(key);
  return settings;
}

}  // namespace korlix::korlixhw::kernel
