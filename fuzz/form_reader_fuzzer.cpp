// The text form reader: any text, read into a form owning TKorlix objects
// (their setters run as the lines say). Nothing may crash or leak, and a
// failed read leaves nothing behind.

#include <cstdint>
#include <memory>
#include <string_view>

#include <Port_32.h>
#include <korlix/emulated/emulated_platform.h>
#include <korlix/vcl/classes.h>
#include <korlix/vcl/forms.h>
#include <korlix/vcl/typinfo.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static korlix::emulated::EmulatedPlatform pc;  // virtual clock: destroying a TKorlix does not wait
  static korlix::platform::ScopedBackend use(pc);
  static const bool registered = (korlix::vcl::RegisterClass(Port_32::TKorlix::ClassInfo()), true);
  (void)registered;
  pc.journal().clear();

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto form = std::make_unique<korlix::vcl::TComponent>(nullptr);
  try {
    korlix::vcl::TComponent* read = korlix::vcl::ReadComponentText(text, form.get());
    // What was read writes back and reads again.
    const std::string again = korlix::vcl::WriteComponentText(*read);
    auto second = std::make_unique<korlix::vcl::TComponent>(nullptr);
    korlix::vcl::ReadComponentText(again, second.get());
  } catch (const korlix::vcl::EReadError&) {
    if (form->ComponentCount() != 0) __builtin_trap();  // a failed read left a component behind
  } catch (const korlix::vcl::EComponentError&) {
  }
  return 0;
}
