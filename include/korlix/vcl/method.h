// A method pointer of the host's kind: code and the object it is bound to,
// called as one value ("procedure of object").
#pragma once

namespace korlix::vcl {

template <class Signature>
class TMethod;

template <class... Args>
class TMethod<void(Args...)> {
 public:
  using Code = void (*)(void* data, Args... args);

  TMethod() = default;
  TMethod(Code function, void* object) noexcept : code_(function), data_(object) {}

  // Binds a member function to an object:
  //   TMethod<void(int)>::bind<&Form::OnTick>(form)
  template <auto Member, class Object>
  static TMethod bind(Object* object) noexcept {
    return TMethod([](void* data, Args... args) { (static_cast<Object*>(data)->*Member)(args...); }, object);
  }

  void operator()(Args... args) const {
    if (code_ != nullptr) code_(data_, args...);
  }
  explicit operator bool() const noexcept { return code_ != nullptr; }
  Code code() const noexcept { return code_; }
  void* data() const noexcept { return data_; }
  friend bool operator==(const TMethod&, const TMethod&) = default;

 private:
  Code code_ = nullptr;
  void* data_ = nullptr;
};

}  // namespace korlix::vcl
