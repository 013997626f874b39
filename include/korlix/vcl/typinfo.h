// Run-time type information of our class library: what a class publishes
// (its properties with their accessors and defaults) and how to create it.
// Form streaming and the design host work only through this metadata.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace korlix::vcl {

class TObject;
class TComponent;

enum class TTypeKind : std::uint8_t {
  tkInteger,      // ordinal integer types: Byte, Word, Integer
  tkEnumeration,  // Boolean and other enumerations
  tkMethod,       // method pointers (handlers bound to an object)
  tkArray,        // static arrays
  tkPointer,      // typed pointers
};

struct TTypeInfo {
  TTypeKind kind;
  std::string_view name;
  std::int64_t min_value = 0;  // ordinal range, for tkInteger and tkEnumeration
  std::int64_t max_value = 0;
};

inline constexpr TTypeInfo kBooleanTypeInfo{TTypeKind::tkEnumeration, "Boolean", 0, 1};
inline constexpr TTypeInfo kByteTypeInfo{TTypeKind::tkInteger, "Byte", 0, 255};
inline constexpr TTypeInfo kWordTypeInfo{TTypeKind::tkInteger, "Word", 0, 65535};
inline constexpr TTypeInfo kIntegerTypeInfo{TTypeKind::tkInteger, "Integer", INT32_MIN, INT32_MAX};

// One published ordinal property.
struct TPropInfo {
  std::string_view name;
  const TTypeInfo* type;
  std::int64_t (*get)(const TObject&);
  void (*set)(TObject&, std::int64_t);  // null: the property is read-only
  std::optional<std::int64_t> default_value;  // empty: no default declared

  bool read_only() const noexcept { return set == nullptr; }
  // A form stores a property when it can be written back and differs from
  // its declared default (or has none).
  bool stored(const TObject& instance) const;
};

// Builds the accessors of a TPropInfo from member functions, for example
//   make_getter<TKorlix, &TKorlix::LPTNumber>()
template <class C, auto Getter>
constexpr std::int64_t (*make_getter())(const TObject&) {
  return [](const TObject& o) -> std::int64_t { return static_cast<std::int64_t>((static_cast<const C&>(o).*Getter)()); };
}
template <class C, class V, auto Setter>
constexpr void (*make_setter())(TObject&, std::int64_t) {
  return [](TObject& o, std::int64_t v) { (static_cast<C&>(o).*Setter)(static_cast<V>(v)); };
}

struct TClassInfo {
  std::string_view name;
  const TClassInfo* parent;  // null for TObject's own record
  const std::type_info* type;
  std::span<const TPropInfo> properties;  // the ones this class publishes, in declaration order
  TComponent* (*create)(TComponent* owner);  // null when the class cannot be created by name
};

// Class information of the library's own classes.
const TClassInfo& TObjectClassInfo();
const TClassInfo& TComponentClassInfo();

// The class registry, keyed by name (without case) and by C++ type. Registering
// the same record twice is harmless; a different record under a registered
// name throws EClassError. Unregistering removes the record if present.
void RegisterClass(const TClassInfo& info);
void UnRegisterClass(const TClassInfo& info);
const TClassInfo* FindClass(std::string_view name);
// The registered record of the object's dynamic type; for an unregistered
// type, TComponentClassInfo() for a component and TObjectClassInfo() otherwise.
const TClassInfo* ClassInfoOf(const TObject& object);

bool InheritsFrom(const TClassInfo& info, const TClassInfo& base) noexcept;
// Published properties of the class and its ancestors, ancestors first.
std::vector<const TPropInfo*> GetPropList(const TClassInfo& info);
// Case-insensitive lookup through the class and its ancestors.
const TPropInfo* GetPropInfo(const TClassInfo& info, std::string_view name);

class EClassError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EComponentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace korlix::vcl
