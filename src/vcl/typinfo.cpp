// The class registry and the queries over published properties.
#include <korlix/vcl/typinfo.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include <korlix/vcl/classes.h>

#include <korlix/base/ascii.h>

namespace korlix::vcl {
namespace {

TComponent* create_component(TComponent* owner) { return new TComponent(owner); }

// Process-wide by nature, like the host's: classes register themselves once
// and are looked up by name when forms are read. Records are owned by their
// classes and must outlive their registration.
class Registry {
 public:
  Registry() {
    add_locked(TObjectClassInfo());
    add_locked(TComponentClassInfo());
  }

  void add(const TClassInfo& info) {
    const std::lock_guard lock(mutex_);
    add_locked(info);
  }

  void remove(const TClassInfo& info) {
    const std::lock_guard lock(mutex_);
    if (const auto it = by_name_.find(info.name); it != by_name_.end() && it->second == &info) by_name_.erase(it);
    if (info.type != nullptr) {
      if (const auto it = by_type_.find(*info.type); it != by_type_.end() && it->second == &info) by_type_.erase(it);
    }
  }

  const TClassInfo* find(std::string_view name) const {
    const std::lock_guard lock(mutex_);
    const auto it = by_name_.find(name);
    return it != by_name_.end() ? it->second : nullptr;
  }

  const TClassInfo* find(const std::type_info& type) const {
    const std::lock_guard lock(mutex_);
    const auto it = by_type_.find(type);
    return it != by_type_.end() ? it->second : nullptr;
  }

 private:
  void add_locked(const TClassInfo& info) {
    if (!IsValidIdent(info.name)) {
      throw EClassError("Class name \"" + std::string(info.name) + "\" is not a valid identifier");
    }
    const auto named = by_name_.find(info.name);
    if (named != by_name_.end() && named->second != &info) {
      throw EClassError("A class named " + std::string(info.name) + " already exists");
    }
    if (info.type != nullptr) {
      const auto typed = by_type_.find(*info.type);
      if (typed != by_type_.end() && typed->second != &info) {
        throw EClassError("Class " + std::string(info.name) + " has the C++ type of registered class " +
                          std::string(typed->second->name));
      }
    }
    by_name_.emplace(info.name, &info);
    if (info.type != nullptr) by_type_.emplace(*info.type, &info);
  }

  mutable std::mutex mutex_;
  std::map<std::string_view, const TClassInfo*, base::CaseInsensitiveLess> by_name_;
  std::unordered_map<std::type_index, const TClassInfo*> by_type_;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

bool TPropInfo::stored(const TObject& instance) const {
  if (set == nullptr || get == nullptr) return false;
  return !default_value.has_value() || get(instance) != *default_value;
}

const TClassInfo& TObjectClassInfo() {
  static const TClassInfo info{"TObject", nullptr, &typeid(TObject), {}, nullptr};
  return info;
}

const TClassInfo& TComponentClassInfo() {
  static const TClassInfo info{"TComponent", &TObjectClassInfo(), &typeid(TComponent), {}, &create_component};
  return info;
}

void RegisterClass(const TClassInfo& info) { registry().add(info); }

void UnRegisterClass(const TClassInfo& info) { registry().remove(info); }

const TClassInfo* FindClass(std::string_view name) { return registry().find(name); }

const TClassInfo* ClassInfoOf(const TObject& object) {
  if (const TClassInfo* exact = registry().find(typeid(object))) return exact;
  // C++ offers no way to walk the bases of a type_info, so an unregistered
  // class is described by the nearest library class it certainly derives from.
  if (dynamic_cast<const TComponent*>(&object) != nullptr) return &TComponentClassInfo();
  return &TObjectClassInfo();
}

bool InheritsFrom(const TClassInfo& info, const TClassInfo& base) noexcept {
  for (const TClassInfo* p = &info; p != nullptr; p = p->parent) {
    if (p == &base) return true;
  }
  return false;
}

std::vector<const TPropInfo*> GetPropList(const TClassInfo& info) {
  std::vector<const TClassInfo*> lineage;
  for (const TClassInfo* p = &info; p != nullptr; p = p->parent) lineage.push_back(p);

  std::vector<const TPropInfo*> list;
  for (auto it = lineage.rbegin(); it != lineage.rend(); ++it) {
    for (const TPropInfo& prop : (*it)->properties) {
      // A class that republishes an inherited property replaces it in place,
      // so the list keeps the ancestor's order and has each name once.
      const auto same = std::find_if(list.begin(), list.end(),
                                     [&](const TPropInfo* p) { return base::iequals(p->name, prop.name); });
      if (same != list.end()) {
        *same = &prop;
      } else {
        list.push_back(&prop);
      }
    }
  }
  return list;
}

const TPropInfo* GetPropInfo(const TClassInfo& info, std::string_view name) {
  for (const TClassInfo* p = &info; p != nullptr; p = p->parent) {
    for (const TPropInfo& prop : p->properties) {
      if (base::iequals(prop.name, name)) return &prop;
    }
  }
  return nullptr;
}

}  // namespace korlix::vcl
