// A backend that passes every call on to another, with a hook around each:
// the base for test backends that watch what the component does.
#pragma once

#include <korlix/platform/backend.h>

namespace korlix::testing {

// Each override opens a Scope before forwarding, so enter() runs before the target's call and
// leave() after it returns. The target is held by reference and is not owned, so it must outlive
// this object.
class ForwardingBackend : public platform::Backend {
 public:
  explicit ForwardingBackend(platform::Backend& target) : target_(target) {}

  // Derived backends may report a name of their own. The target's name is not passed on.
  const char* name() const noexcept override { return "forwarding"; }
  DWORD GetVersion() override {
    // The pattern of every override: the Scope's destructor calls leave() even when the target's
    // call throws.
    Scope s(*this);
    return target_.GetVersion();
  }
  UINT GetWindowsDirectoryA(LPSTR b, UINT n) override {
    Scope s(*this);
    return target_.GetWindowsDirectoryA(b, n);
  }
  HANDLE CreateFileA(LPCSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f, HANDLE g) override {
    Scope s(*this);
    return target_.CreateFileA(a, b, c, d, e, f, g);
  }
  BOOL CloseHandle(HANDLE h) override {
    Scope s(*this);
    return target_.CloseHandle(h);
  }
  BOOL DeviceIoControl(HANDLE a, DWORD b, LPVOID c, DWORD d, LPVOID e, DWORD f, LPDWORD g, LPOVERLAPPED h) override {
    Scope s(*this);
    return target_.DeviceIoControl(a, b, c, d, e, f, g, h);
  }
  // GetLastError is wrapped like any other call, so the hooks also run around a query that follows
  // a failed call.
  DWORD GetLastError() override {
    Scope s(*this);
    return target_.GetLastError();
  }
  void SetLastError(DWORD e) override {
    Scope s(*this);
    target_.SetLastError(e);
  }
  void Sleep(DWORD ms) override {
    Scope s(*this);
    target_.Sleep(ms);
  }
  BOOL QueryPerformanceCounter(LARGE_INTEGER* count) override {
    Scope s(*this);
    return target_.QueryPerformanceCounter(count);
  }
  BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) override {
    Scope s(*this);
    return target_.QueryPerformanceFrequency(frequency);
  }
  SC_HANDLE OpenSCManagerA(LPCSTR a, LPCSTR b, DWORD c) override {
    Scope s(*this);
    return target_.OpenSCManagerA(a, b, c);
  }
  SC_HANDLE CreateServiceA(SC_HANDLE a, LPCSTR b, LPCSTR c, DWORD d, DWORD e, DWORD f, DWORD g, LPCSTR h, LPCSTR i,
                           LPDWORD j, LPCSTR k, LPCSTR l, LPCSTR m) override {
    Scope s(*this);
    return target_.CreateServiceA(a, b, c, d, e, f, g, h, i, j, k, l, m);
  }
  SC_HANDLE OpenServiceA(SC_HANDLE a, LPCSTR b, DWORD c) override {
    Scope s(*this);
    return target_.OpenServiceA(a, b, c);
  }
  BOOL StartServiceA(SC_HANDLE a, DWORD b, LPCSTR* c) override {
    Scope s(*this);
    return target_.StartServiceA(a, b, c);
  }
  BOOL ControlService(SC_HANDLE a, DWORD b, LPSERVICE_STATUS c) override {
    Scope s(*this);
    return target_.ControlService(a, b, c);
  }
  BOOL DeleteService(SC_HANDLE a) override {
    Scope s(*this);
    return target_.DeleteService(a);
  }
  BOOL CloseServiceHandle(SC_HANDLE a) override {
    Scope s(*this);
    return target_.CloseServiceHandle(a);
  }
  // Trapped port instructions go through the same hooks as the system calls, so a derived backend
  // can watch them or send them to a different backend.
  bool perform_trapped(platform::TrappedPortInstruction& t) override {
    Scope s(*this);
    return target_.perform_trapped(t);
  }

 protected:
  // Both are empty here. A derived backend overrides them to see each forwarded call begin and
  // end. An override that forwards through the base method, as Recorder's does, still has these
  // hooks run around the call.
  virtual void enter() {}
  virtual void leave() {}

 private:
  // Pairs enter() with leave() by construction and destruction, so no path out of a forwarded call
  // skips leave().
  struct Scope {
    explicit Scope(ForwardingBackend& b) : backend(b) { backend.enter(); }
    ~Scope() { backend.leave(); }
    ForwardingBackend& backend;
  };
  // The target receives every call unchanged, arguments and results passed through as they are.
  platform::Backend& target_;
};

}  // namespace korlix::testing
