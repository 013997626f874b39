// Ownership and naming of TComponent.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <korlix/vcl/classes.h>
#include <korlix/vcl/typinfo.h>

namespace korlix::vcl {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records its name in a shared log when destroyed.
class TTracked : public TComponent {
 public:
  // The name is set after the base is constructed with its owner, so it is checked against
  // siblings that already exist.
  TTracked(TComponent* owner, std::string_view name, std::vector<std::string>& destroyed)
      : TComponent(owner), destroyed_(destroyed) {
    SetName(name);
  }
  // Reads Name() in the destructor body, which runs while this component still holds its name.
  ~TTracked() override { destroyed_.push_back(Name()); }

 private:
  // The log is held by reference, so it must outlive every tracked component.
  std::vector<std::string>& destroyed_;
};

TEST(ComponentOwnership, OwnerDestroysOwnedLastInsertedFirst) {
  std::vector<std::string> destroyed;
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* first = new TTracked(owner.get(), "First", destroyed);
  new TTracked(first, "Grandchild", destroyed);
  new TTracked(owner.get(), "Second", destroyed);
  new TTracked(owner.get(), "Third", destroyed);
  // The count is 3, because Grandchild belongs to First and not to owner.
  ASSERT_EQ(owner->ComponentCount(), 3);

  // Owned components are destroyed in reverse insertion order, and each one then destroys its own
  // children.
  owner.reset();

  // A component's own destructor body runs before it destroys what it owns.
  EXPECT_THAT(destroyed, ElementsAre("Third", "Second", "First", "Grandchild"));
}

TEST(ComponentOwnership, DestroyedChildLeavesItsOwner) {
  std::vector<std::string> destroyed;
  TComponent owner(nullptr);
  // Created with an owner, both are freed by that owner, so the test deletes none of them itself.
  auto* a = new TTracked(&owner, "A", destroyed);
  auto* b = new TTracked(&owner, "B", destroyed);

  // Deleting a child directly takes it out of its owner's list; otherwise the owner's destructor
  // would delete it a second time.
  delete a;

  ASSERT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0), b);
  EXPECT_EQ(owner.FindComponent("A"), nullptr);
  // `owner` going out of scope must destroy only B, exactly once.
}

TEST(ComponentOwnership, InsertComponentMovesOwnership) {
  TComponent from(nullptr);
  TComponent to(nullptr);
  auto* child = new TComponent(&from);
  child->SetName("Child");

  // Inserting moves the child, so it leaves its former owner's list.
  to.InsertComponent(child);

  EXPECT_EQ(child->Owner(), &to);
  EXPECT_EQ(from.ComponentCount(), 0);
  // The lookup ignores case, so "child" finds "Child".
  EXPECT_EQ(to.FindComponent("child"), child);
}

TEST(ComponentOwnership, InsertComponentRejectsClashesAndCycles) {
  TComponent owner(nullptr);
  auto* existing = new TComponent(&owner);
  existing->SetName("Same");
  TComponent other_owner(nullptr);
  auto* newcomer = new TComponent(&other_owner);
  newcomer->SetName("SAME");

  // "SAME" clashes with "Same". The refused insert leaves the newcomer with its old owner and
  // leaves owner's list unchanged.
  EXPECT_THROW(owner.InsertComponent(newcomer), EComponentError);
  EXPECT_EQ(newcomer->Owner(), &other_owner);
  EXPECT_EQ(owner.ComponentCount(), 1);

  // Putting owner under its own child would make a cycle, and putting it under itself is refused
  // in the same way.
  EXPECT_THROW(existing->InsertComponent(&owner), EComponentError);
  EXPECT_THROW(owner.InsertComponent(&owner), EComponentError);
  EXPECT_EQ(owner.Owner(), nullptr);
}

TEST(ComponentOwnership, RemoveComponentReleasesWithoutDestroying) {
  std::vector<std::string> destroyed;
  std::unique_ptr<TComponent> released;
  {
    TComponent owner(nullptr);
    auto* child = new TTracked(&owner, "Child", destroyed);
    // After removal nothing owns the child, so the unique_ptr takes it over and it survives
    // owner's scope.
    owner.RemoveComponent(child);
    released.reset(child);
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(child->Owner(), nullptr);
  }
  EXPECT_TRUE(destroyed.empty());
  released.reset();
  EXPECT_THAT(destroyed, ElementsAre("Child"));
}

TEST(ComponentOwnership, ComponentsIndexIsChecked) {
  TComponent owner(nullptr);
  new TComponent(&owner);
  // Indexes are checked in both directions: -1 and the count both throw std::out_of_range.
  EXPECT_NO_THROW(owner.Components(0));
  EXPECT_THROW(owner.Components(1), std::out_of_range);
  EXPECT_THROW(owner.Components(-1), std::out_of_range);
}

struct NameCase {
  const char* name;
  bool valid;
};

TEST(ComponentName, MustBeAnIdentifierOrEmpty) {
  // Names are accepted only as ASCII identifiers or the empty name. Digits first, spaces,
  // punctuation and non-ASCII bytes are refused.
  const NameCase cases[] = {
      {"Button1", true}, {"_x", true},   {"a_1_B", true}, {"", true},       {"1abc", false},
      {"a b", false},    {"a-b", false}, {"a.b", false},  {"\xC3\xA9", false}, {" A", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetName also takes the empty name, which is no identifier.
    EXPECT_EQ(IsValidIdent(c.name), c.valid && c.name[0] != '\0');
    TComponent component(nullptr);
    // A name set beforehand shows that a refused SetName leaves the old name in place.
    component.SetName("Before");
    if (c.valid) {
      component.SetName(c.name);
      EXPECT_EQ(component.Name(), c.name);
    } else {
      try {
        component.SetName(c.name);
        ADD_FAILURE() << "SetName accepted an invalid name";
      } catch (const EComponentError& e) {
        // The whole message is compared, quoting the refused name.
        EXPECT_EQ(e.what(), "Component name \"" + std::string(c.name) + "\" is not a valid identifier");
      }
      EXPECT_EQ(component.Name(), "Before");
    }
  }
}

TEST(ComponentName, IsUniqueAmongSiblingsWithoutCase) {
  TComponent owner(nullptr);
  auto* alpha = new TComponent(&owner);
  auto* beta = new TComponent(&owner);
  alpha->SetName("Alpha");

  try {
    beta->SetName("ALPHA");
    ADD_FAILURE() << "duplicate name accepted";
  } catch (const EComponentError& e) {
    EXPECT_THAT(e.what(), HasSubstr("A component named ALPHA already exists"));
  }
  // After the refusal beta keeps its earlier empty name.
  EXPECT_EQ(beta->Name(), "");

  alpha->SetName("alpha");  // a component does not clash with itself
  // Only the case changed, and lookups ignore case.
  EXPECT_EQ(owner.FindComponent("ALPHA"), alpha);

  // Names only need to be unique under one owner.
  TComponent elsewhere(nullptr);
  auto* cousin = new TComponent(&elsewhere);
  EXPECT_NO_THROW(cousin->SetName("Alpha"));
  // Components with no owner have no siblings, so any number of them may share a name.
  TComponent unowned_a(nullptr);
  TComponent unowned_b(nullptr);
  unowned_a.SetName("Free");
  EXPECT_NO_THROW(unowned_b.SetName("Free"));
}

}  // namespace
}  // namespace korlix::vcl
