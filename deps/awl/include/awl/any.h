// Type-erased copyable value with its type identity.
#pragma once

#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "llog/llog.h"

namespace awl {

// Copying an Any clones the held value; an empty Any reports the type void.
class Any {
 public:
  Any() = default;

  // Without the constraint, copying a non-const Any would prefer this template and nest one Any in
  // another. Decay means a string literal is held as const char*.
  template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, Any>>>
  Any(T&& value) : holder_(new Holder<std::decay_t<T>>(std::forward<T>(value))) {}

  Any(const Any& other) : holder_(other.holder_ ? other.holder_->Clone() : nullptr) {}
  Any(Any&& other) noexcept = default;
  Any& operator=(const Any& other) {
    // The clone is made before reset drops the old value, so a throwing copy leaves this object
    // unchanged.
    if (this != &other) holder_.reset(other.holder_ ? other.holder_->Clone() : nullptr);
    return *this;
  }
  Any& operator=(Any&& other) noexcept = default;

  bool Empty() const { return !holder_; }
  const std::type_info& Type() const { return holder_ ? holder_->Type() : typeid(void); }

  template <typename U>
  bool Is() const {
    return Type() == typeid(U);
  }

  // The held value; holding another type is a fatal check.
  template <typename U>
  const U& AnyCast() const {
    // The match is exact, with no conversions: a held int cannot be read as long. An empty Any
    // reports void, so the check also stops a null holder from being dereferenced below.
    CHECK(Is<U>()) << " held: " << Type().name() << ", asked: " << typeid(U).name();
    return static_cast<const Holder<U>*>(holder_.get())->value;
  }

  template <typename U>
  U& AnyCast() {
    CHECK(Is<U>()) << " held: " << Type().name() << ", asked: " << typeid(U).name();
    return static_cast<Holder<U>*>(holder_.get())->value;
  }

 private:
  struct Placeholder {
    virtual ~Placeholder() = default;
    virtual Placeholder* Clone() const = 0;
    virtual const std::type_info& Type() const = 0;
  };

  template <typename T>
  struct Holder : Placeholder {
    template <typename V>
    explicit Holder(V&& v) : value(std::forward<V>(v)) {}
    // The caller owns the returned pointer. Being virtual, this needs a copyable T even if the Any
    // is only ever moved.
    Placeholder* Clone() const override { return new Holder(value); }
    const std::type_info& Type() const override { return typeid(T); }
    T value;
  };

  std::unique_ptr<Placeholder> holder_;
};

}  // namespace awl
