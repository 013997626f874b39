// Run-time type information of the unit's public types.

#include <Port_32.h>

namespace Port_32 {

namespace vcl = korlix::vcl;

const vcl::TTypeInfo TInterruptHandler_TypeInfo{vcl::TTypeKind::tkMethod, "TInterruptHandler"};
const vcl::TTypeInfo TLPTAddresses_TypeInfo{vcl::TTypeKind::tkArray, "TLPTAddresses", 1, 3};
const vcl::TTypeInfo PLPTAddresses_TypeInfo{vcl::TTypeKind::tkPointer, "PLPTAddresses"};

}  // namespace Port_32
