// TObject's class queries and TComponent's ownership and naming rules.
#include <korlix/vcl/classes.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include <korlix/vcl/typinfo.h>

#include <korlix/base/ascii.h>

namespace korlix::vcl {

const TClassInfo* TObject::ClassType() const { return ClassInfoOf(*this); }

std::string_view TObject::ClassName() const {
  const TClassInfo* info = ClassType();
  return info != nullptr ? info->name : std::string_view{};
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Each child is taken off the list before it is destroyed, so a child whose
  // destructor does something unexpected with its owner cannot make this loop
  // revisit or skip anything. The child still sees its owner while it dies.
  while (!components_.empty()) {
    TComponent* child = components_.back();
    components_.pop_back();
    delete child;
  }
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(std::string_view name) {
  if (name == name_) return;
  if (!name.empty()) {
    if (!IsValidIdent(name)) {
      throw EComponentError("Component name \"" + std::string(name) + "\" is not a valid identifier");
    }
    if (owner_ != nullptr) {
      const TComponent* other = owner_->FindComponent(name);
      if (other != nullptr && other != this) {
        throw EComponentError("A component named " + std::string(name) + " already exists");
      }
    }
  }
  name_.assign(name);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= components_.size()) {
    throw std::out_of_range("Component index " + std::to_string(index) + " out of bounds (" +
                            std::to_string(components_.size()) + " components)");
  }
  return components_[static_cast<std::size_t>(index)];
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  const auto it = std::find_if(components_.begin(), components_.end(),
                               [name](const TComponent* c) { return base::iequals(c->name_, name); });
  return it != components_.end() ? *it : nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (component == nullptr) throw std::invalid_argument("InsertComponent: null component");
  if (component->owner_ == this) return;
  // Owning oneself or one's own owner would make destruction recurse forever.
  for (const TComponent* p = this; p != nullptr; p = p->owner_) {
    if (p == component) throw EComponentError("A component cannot own itself or one of its owners");
  }
  if (!component->name_.empty() && FindComponent(component->name_) != nullptr) {
    throw EComponentError("A component named " + component->name_ + " already exists");
  }
  // Reserve first so that nothing below can fail halfway through the move.
  components_.reserve(components_.size() + 1);
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->owner_ != this) return;
  // Absent already when this owner's destructor took it off the list.
  const auto it = std::find(components_.begin(), components_.end(), component);
  if (it != components_.end()) components_.erase(it);
  component->owner_ = nullptr;
}

bool IsValidIdent(std::string_view text) noexcept {
  const auto is_alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  const auto is_alnum = [&](char c) { return is_alpha(c) || (c >= '0' && c <= '9'); };
  if (text.empty() || !is_alpha(text.front())) return false;
  return std::all_of(text.begin() + 1, text.end(), is_alnum);
}

}  // namespace korlix::vcl
