// An owning holder of one value of any copyable type.
#pragma once

#include <typeindex>
#include <typeinfo>

#include "Core/Assertion.h"

namespace Kestrel {

class Any {
 public:
  struct Base {
    virtual ~Base() = default;
    virtual Base* Clone() const = 0;
  };
  template <class T>
  struct Derived : Base {
    explicit Derived(const T& v) : value(v) {}
    Base* Clone() const override { return new Derived<T>(value); }
    T value;
  };

  Any() = default;
  template <class T>
  Any(const T& value) : content(new Derived<T>(value)), type(typeid(T)) {}  // NOLINT
  Any(const Any& rhs) : content(rhs.content ? rhs.content->Clone() : nullptr), type(rhs.type) {}
  Any& operator=(const Any& rhs) {
    if (content == rhs.content) return *this;
    Base* clone = rhs.content ? rhs.content->Clone() : nullptr;
    delete content;
    content = clone;
    type = rhs.type;
    return *this;
  }
  ~Any() { delete content; }

  template <class U>
  bool Is() const {
    return type == std::type_index(typeid(U));
  }
  template <class U>
  U& AnyCast() {
    o_assert(Is<U>());
    return static_cast<Derived<U>*>(content)->value;
  }

 private:
  Base* content = nullptr;
  std::type_index type = std::type_index(typeid(void));
};

}  // namespace Kestrel
