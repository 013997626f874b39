// Linked against kxpack_b alone: the component's class is registered and a
// TKorlix is made by name, owned by a component, opened and closed.
#include <cstdio>

#include <Port_32.h>
#include <korlix/vcl/classes.h>
#include <korlix/vcl/typinfo.h>

namespace vcl = korlix::vcl;

int main() {
  int failures = 0;
  auto check = [&failures](bool condition, const char* what) {
    if (!condition) {
      std::fprintf(stderr, "FAILED: %s\n", what);
      ++failures;
    }
  };
  static_assert(!Port_32::kEditionA, "kxpack_b is edition B");
  vcl::RegisterClass(Port_32::TKorlix::ClassInfo());
  const vcl::TClassInfo* info = vcl::FindClass("TKorlix");
  check(info == &Port_32::TKorlix::ClassInfo(), "FindClass finds the package's TKorlix");
  if (info == nullptr || info->create == nullptr) {
    std::fprintf(stderr, "FAILED: TKorlix cannot be created by name\n");
    return 1;
  }
  {
    vcl::TComponent owner(nullptr);
    auto* korlix = dynamic_cast<Port_32::TKorlix*>(info->create(&owner));
    check(korlix != nullptr, "the class creates a TKorlix");
    check(owner.ComponentCount() == 1, "the owner owns the new component");
    if (korlix != nullptr) {
      check(korlix->OpenDriver(), "OpenDriver() is true");
      check(korlix->ActiveHW(), "ActiveHW() is true after OpenDriver");
      korlix->CloseDriver();
      check(!korlix->ActiveHW(), "ActiveHW() is false after CloseDriver");
    }
  }  // the owner destroys the component
  vcl::UnRegisterClass(Port_32::TKorlix::ClassInfo());
  if (failures == 0) std::puts("package consumer: OK");
  return failures == 0 ? 0 : 1;
}
