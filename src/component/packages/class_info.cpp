// What TKorlix publishes: the three properties a form stores, with their
// accessors and declared defaults.

#include <Port_32.h>

#include <array>

namespace Port_32 {

namespace vcl = korlix::vcl;

const vcl::TClassInfo& TKorlix::ClassInfo() {
  static const std::array<vcl::TPropInfo, 3> properties{{
      {"ActiveHW", &vcl::kBooleanTypeInfo, vcl::make_getter<TKorlix, &TKorlix::ActiveHW>(), nullptr, std::nullopt},
      {"LPTNumber", &vcl::kByteTypeInfo, vcl::make_getter<TKorlix, &TKorlix::LPTNumber>(),
       vcl::make_setter<TKorlix, Byte, &TKorlix::SetLPTNumber>(), 1},
      {"HardAccess", &vcl::kBooleanTypeInfo, vcl::make_getter<TKorlix, &TKorlix::HardAccess>(),
       vcl::make_setter<TKorlix, Boolean, &TKorlix::SetHardAccess>(), 1},
  }};
  static const vcl::TClassInfo info{"TKorlix", &vcl::TComponentClassInfo(), &typeid(TKorlix), properties,
                                    [](TComponent* owner) -> TComponent* { return new TKorlix(owner); }};
  return info;
}

}  // namespace Port_32
