// Our own small class library: the parts of the host's VCL that a component
// relies on. TObject is the root; TComponent adds a name, an owner and the
// list of components it owns, and destroys what it owns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korlix::vcl {

struct TClassInfo;

class TObject {
 public:
  TObject() = default;
  virtual ~TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  // The registered class information of this object's dynamic class. For an
  // unregistered class it is TComponent's record for any component and
  // TObject's otherwise, since C++ cannot walk bases from a type_info.
  const TClassInfo* ClassType() const;
  // The name from ClassType().
  std::string_view ClassName() const;
};

class TComponent : public TObject {
 public:
  // Inserts the new component into AOwner's list when AOwner is not null.
  explicit TComponent(TComponent* AOwner);
  // Destroys every component it owns (last inserted first), then leaves its
  // owner's list.
  ~TComponent() override;

  TComponent* Owner() const noexcept { return owner_; }
  const std::string& Name() const noexcept { return name_; }
  // Names must be identifiers (a letter or '_', then letters, digits, '_') and
  // unique among the owner's components (compared without case); an empty
  // name is allowed. Throws EComponentError otherwise.
  void SetName(std::string_view name);

  int ComponentCount() const noexcept { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;  // throws std::out_of_range
  TComponent* FindComponent(std::string_view name) const;

  // Moves ownership: removes `component` from its current owner (if any) and
  // makes this component its owner.
  void InsertComponent(TComponent* component);
  // Gives up ownership without destroying `component`.
  void RemoveComponent(TComponent* component);

 private:
  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
};

bool IsValidIdent(std::string_view text) noexcept;

}  // namespace korlix::vcl
