// Writing a component tree as a text form and reading one back.
#include <korlix/vcl/forms.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <korlix/vcl/classes.h>
#include <korlix/vcl/typinfo.h>

#include <korlix/base/ascii.h>
#include "form_lexer.h"

namespace korlix::vcl {
namespace {

using detail::FormLexer;
using base::iequals;
using detail::read_error;
using detail::Token;
using detail::TokenKind;

// Nesting deeper than this is no real form; the bound keeps hostile text from
// exhausting the stack. Components per read are bounded for the same reason.
constexpr int kMaxDepth = 32;
// Counted over one whole read, root included, by FormReader::created_; the 10001st creation fails
// before the class's create is called.
constexpr int kMaxComponents = 10000;

// Integer or enumeration properties with a getter: the only kind written and the only kind the
// reader will set.
bool is_ordinal(const TPropInfo& prop) {
  return prop.type != nullptr && prop.get != nullptr &&
         (prop.type->kind == TTypeKind::tkInteger || prop.type->kind == TTypeKind::tkEnumeration);
}

// Recognised by its type name, compared case-insensitively. A Boolean holding 5 is written as True
// and so reads back as 1.
bool is_boolean(const TTypeInfo& type) {
  return type.kind == TTypeKind::tkEnumeration && iequals(type.name, "Boolean");
}

const TClassInfo& class_info_of(const TComponent& component) {
  const TClassInfo* info = ClassInfoOf(component);
  // An unregistered class falls back to TComponent's information, so the header then names
  // TComponent and only its properties are written.
  return info != nullptr ? *info : TComponentClassInfo();
}

// ---- writing -------------------------------------------------------------

void write_object(std::string& out, const TComponent& component, std::size_t depth) {
  // Two spaces per level: at depth 2, "object" gets four spaces and its properties six.
  const std::string indent(depth * 2, ' ');
  const TClassInfo& info = class_info_of(component);
  out += indent;
  out += "object ";
  // An unnamed component is written as "object ClassName", which read_header reads back with an
  // empty name.
  if (!component.Name().empty()) {
    out += component.Name();
    out += ": ";
  }
  out += info.name;
  out += '\n';
  for (const TPropInfo* prop : GetPropList(info)) {
    // Only ordinal values have a text form here; other kinds are skipped.
    if (!is_ordinal(*prop) || !prop->stored(component)) continue;
    const std::int64_t value = prop->get(component);
    out += indent;
    out += "  ";
    out += prop->name;
    out += " = ";
    out += is_boolean(*prop->type) ? (value != 0 ? "True" : "False") : std::to_string(value);
    out += '\n';
  }
  // Children come after all properties and in the owner's list order, which is the order read_body
  // requires.
  for (int i = 0; i < component.ComponentCount(); ++i) write_object(out, *component.Components(i), depth + 1);
  out += indent;
  out += "end\n";
}

// ---- reading -------------------------------------------------------------

// Holds the components created inside one object block until the block has
// been read completely; if reading fails they are destroyed, newest first.
class PendingComponents {
 public:
  PendingComponents() = default;
  PendingComponents(const PendingComponents&) = delete;
  PendingComponents& operator=(const PendingComponents&) = delete;
  // Destroying a child takes it off its owner's list through its own destructor, so the owner
  // keeps no pointer to it.
  ~PendingComponents() {
    while (!items_.empty()) items_.pop_back();
  }

  void hold(std::unique_ptr<TComponent> component) { items_.push_back(std::move(component)); }

  // The block is complete: the components stay with the owner that created
  // them (each was inserted into its owner on construction).
  void commit() noexcept {
    // release only drops the pointer; the owner, which lists each child, deletes it when the owner
    // itself is destroyed.
    for (auto& item : items_) static_cast<void>(item.release());
    items_.clear();
  }

 private:
  std::vector<std::unique_ptr<TComponent>> items_;
};

struct ObjectHeader {
  // Views point into the form text, so a header is valid only while that text lives.
  std::string_view name;  // empty for an unnamed component
  std::string_view class_name;
  int line = 0;
};

class FormReader {
 public:
  // The lexer refers into text, which must outlive the reader.
  explicit FormReader(std::string_view text) : lexer_(text) {}

  std::unique_ptr<TComponent> read_new(TComponent* owner) {
    const ObjectHeader header = read_header(expect_keyword("object"));
    const TClassInfo& info = find_class(header);
    // The root joins owner before its body is read; if reading fails, root's destructor leaves the
    // owner and deletes the children committed under it.
    auto root = create(info, owner, header.line);
    assign_name(*root, header);
    read_body(*root, info, 1, header.line);
    expect_end_of_text();
    return root;
  }

  void read_into(TComponent& instance) {
    const ObjectHeader header = read_header(expect_keyword("object"));
    const TClassInfo& info = class_info_of(instance);
    // Equal names pass without a lookup; otherwise the form's class must be registered and be one
    // the instance's class inherits from.
    if (!iequals(header.class_name, info.name) && !InheritsFrom(info, find_class(header))) {
      read_error(header.line, "Class " + std::string(header.class_name) + " does not match " +
                                  std::string(info.name));
    }
    // Properties are set directly on instance, so on a later failure the name and the values
    // already assigned stay.
    assign_name(instance, header);
    read_body(instance, info, 1, header.line);
    expect_end_of_text();
  }

 private:
  int expect_keyword(std::string_view keyword) {
    const Token token = lexer_.next();
    if (token.kind != TokenKind::kIdentifier || !iequals(token.text, keyword)) {
      read_error(token.line, "'" + std::string(keyword) + "' expected");
    }
    return token.line;
  }

  Token expect(TokenKind kind, std::string_view what) {
    Token token = lexer_.next();
    if (token.kind != kind) read_error(token.line, std::string(what) + " expected");
    return token;
  }

  // After 'object': either "Name: ClassName" or just "ClassName".
  ObjectHeader read_header(int line) {
    ObjectHeader header;
    header.line = line;
    // The first identifier is taken as the class; a following ':' makes it the name instead, so
    // "object Button1: TButton" gives Button1 and TButton.
    header.class_name = expect(TokenKind::kIdentifier, "Class name").text;
    if (lexer_.peek().kind == TokenKind::kColon) {
      lexer_.next();
      header.name = header.class_name;
      header.class_name = expect(TokenKind::kIdentifier, "Class name").text;
    }
    return header;
  }

  static const TClassInfo& find_class(const ObjectHeader& header) {
    const TClassInfo* info = FindClass(header.class_name);
    if (info == nullptr) read_error(header.line, "Class " + std::string(header.class_name) + " not found");
    return *info;
  }

  std::unique_ptr<TComponent> create(const TClassInfo& info, TComponent* owner, int line) {
    if (info.create == nullptr) read_error(line, "Class " + std::string(info.name) + " cannot be created");
    // Counted before create is called; the count only matters until the first error, which ends
    // the read.
    if (++created_ > kMaxComponents) {
      read_error(line, "More than " + std::to_string(kMaxComponents) + " components");
    }
    std::unique_ptr<TComponent> component(info.create(owner));
    if (!component) read_error(line, "Class " + std::string(info.name) + " cannot be created");
    // PendingComponents::commit leaves each component to its owner's list, so one that did not
    // insert itself there would never be destroyed.
    if (component->Owner() != owner) {
      read_error(line, "Class " + std::string(info.name) + " did not join its owner");
    }
    return component;
  }

  static void assign_name(TComponent& component, const ObjectHeader& header) {
    if (header.name.empty()) return;
    try {
      // SetName's errors, an invalid identifier or a case-insensitive duplicate among the owner's
      // components, become EReadError with the header's line.
      component.SetName(header.name);
    } catch (const EComponentError& e) {
      read_error(header.line, e.what());
    }
  }

  // Properties first, then nested objects, then 'end' (the host's order).
  void read_body(TComponent& component, const TClassInfo& info, int depth, int start_line) {
    // Declared first, so if a nested read throws, the finished siblings held here are destroyed
    // newest first.
    PendingComponents children;
    bool seen_object = false;
    for (;;) {
      const Token token = lexer_.next();
      if (token.kind == TokenKind::kEndOfText) {
        read_error(token.line, "'end' expected for the object at line " + std::to_string(start_line));
      }
      if (token.kind != TokenKind::kIdentifier) read_error(token.line, "Property name, 'object' or 'end' expected");
      if (iequals(token.text, "end")) break;
      if (iequals(token.text, "object")) {
        // The root is depth 1, so at most 32 levels of objects; an object at depth 32 that
        // contains another object fails here.
        if (depth >= kMaxDepth) {
          read_error(token.line, "Objects nested deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        const ObjectHeader header = read_header(token.line);
        const TClassInfo& child_info = find_class(header);
        auto child = create(child_info, &component, header.line);
        assign_name(*child, header);
        read_body(*child, child_info, depth + 1, header.line);
        // Held only after its whole body was read; if that read throws, child's own pointer
        // destroys it instead.
        children.hold(std::move(child));
        seen_object = true;
        continue;
      }
      // Once a nested object has appeared, only 'object' or 'end' may follow.
      if (seen_object) read_error(token.line, "'object' or 'end' expected");
      read_property(component, info, token);
    }
    children.commit();
  }

  void read_property(TComponent& component, const TClassInfo& info, const Token& name) {
    const TPropInfo* prop = GetPropInfo(info, name.text);
    if (prop == nullptr) read_error(name.line, "Property " + std::string(name.text) + " does not exist");
    // The '=' is required before the read-only and ordinal checks, so an error about a missing '='
    // comes first.
    expect(TokenKind::kEquals, "'='");
    const std::string prop_name(prop->name);
    if (prop->read_only()) read_error(name.line, "Property " + prop_name + " is read-only");
    if (!is_ordinal(*prop)) read_error(name.line, "Property " + prop_name + " cannot be read from text");

    const Token value = lexer_.next();
    std::int64_t number = 0;
    // A Boolean accepts only the words True and False in any case; every other ordinal,
    // enumerations included, needs a number token.
    if (is_boolean(*prop->type) && value.kind == TokenKind::kIdentifier && iequals(value.text, "True")) {
      number = 1;
    } else if (is_boolean(*prop->type) && value.kind == TokenKind::kIdentifier && iequals(value.text, "False")) {
      number = 0;
    } else if (!is_boolean(*prop->type) && value.kind == TokenKind::kNumber) {
      number = value.number;
    } else if (value.kind == TokenKind::kEndOfText) {
      read_error(value.line, "Value of property " + prop_name + " expected");
    } else {
      read_error(value.line, "Invalid value " + std::string(value.text) + " for property " + prop_name);
    }
    // For a type ranging 0..255, "300" fails with "Value 300 is out of range ... (0..255)" and set
    // is never called.
    if (number < prop->type->min_value || number > prop->type->max_value) {
      read_error(value.line, "Value " + std::string(value.text) + " is out of range for property " + prop_name +
                                 " (" + std::to_string(prop->type->min_value) + ".." +
                                 std::to_string(prop->type->max_value) + ")");
    }
    prop->set(component, number);
  }

  void expect_end_of_text() {
    const Token token = lexer_.next();
    // A second top-level object or any stray token after the root's 'end' is rejected.
    if (token.kind != TokenKind::kEndOfText) read_error(token.line, "Unexpected text after the final 'end'");
  }

  FormLexer lexer_;
  int created_ = 0;
};

}  // namespace

std::string WriteComponentText(const TComponent& component) {
  std::string out;
  write_object(out, component, 0);
  return out;
}

TComponent* ReadComponentText(std::string_view text, TComponent* owner) {
  FormReader reader(text);
  // With a non-null owner, the component is already in the owner's list, which deletes it with the
  // owner; with a null owner, the caller must delete it.
  return reader.read_new(owner).release();
}

void ReadComponentTextInto(std::string_view text, TComponent& instance) {
  FormReader reader(text);
  reader.read_into(instance);
}

}  // namespace korlix::vcl
