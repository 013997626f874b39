// A one-entry cache in front of a std::map lookup, for what a program names
// on every request (its handle, the driver's file behind it): the entry
// last found is kept. A map's entries stay where they are while they live,
// so forgetting a key before its entry is erased is all it takes to stay
// right.
#pragma once

#include <map>

namespace korlix::machine {

template <class Key, class Value>
class LastFound {
 public:
  // The entry for `key` in `map` (always the same map), or null.
  Value* find(std::map<Key, Value>& map, const Key& key) {
    if (value_ == nullptr || key != key_) {
      const auto it = map.find(key);
      if (it == map.end()) return nullptr;
      key_ = key;
      value_ = &it->second;
    }
    return value_;
  }
  // Called before the entry for `key` is erased.
  void forget(const Key& key) noexcept {
    if (value_ != nullptr && key == key_) value_ = nullptr;
  }

 private:
  Key key_{};
  Value* value_ = nullptr;
};

}  // namespace korlix::machine
