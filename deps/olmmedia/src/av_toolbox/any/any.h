// A value of any copyable type, or empty, with typed access by any_cast.
#pragma once

#include <cstring>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "llog/llog.h"

namespace cvn {

class any {
 public:
  class placeholder {
   public:
    virtual ~placeholder() = default;
    virtual placeholder* clone() const = 0;
    virtual const std::type_info& type() const = 0;
  };

  template <typename T>
  class holder : public placeholder {
   public:
    template <typename V>
    explicit holder(V&& value) : held(std::forward<V>(value)) {}
    placeholder* clone() const override { return new holder(held); }
    const std::type_info& type() const override { return typeid(T); }
    T held;
  };

  any() = default;
  template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, any>>>
  any(T&& value) : content_(new holder<std::decay_t<T>>(std::forward<T>(value))) {}
  any(const any& other) : content_(other.content_ ? other.content_->clone() : nullptr) {}
  any(any&& other) noexcept : content_(other.content_) { other.content_ = nullptr; }
  ~any() { delete content_; }

  any& operator=(const any& other) {
    any(other).swap(*this);
    return *this;
  }
  any& operator=(any&& other) noexcept {
    any(std::move(other)).swap(*this);
    return *this;
  }
  // A value of the type already held is assigned in place, without a new
  // holder.
  template <typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, any>>>
  any& operator=(T&& value) {
    using Value = std::decay_t<T>;
    if (content_ != nullptr && content_->type() == typeid(Value)) {
      static_cast<holder<Value>*>(content_)->held = std::forward<T>(value);
    } else {
      any(std::forward<T>(value)).swap(*this);
    }
    return *this;
  }
  void swap(any& other) noexcept { std::swap(content_, other.content_); }

  bool empty() const { return content_ == nullptr; }
  // typeid(void) when empty.
  const std::type_info& type() const { return content_ ? content_->type() : typeid(void); }

 private:
  template <typename T>
  friend T any_cast(const any& operand);

  placeholder* content_ = nullptr;
};

// The readable name of a type_info name text.
std::string DemangledTypeName(const char* name);

// Types are told apart by their names, so that a value made in one shared
// object is still recognised in another.
inline bool SameType(const std::type_info& a, const std::type_info& b) {
  const char* x = a.name();
  const char* y = b.name();
  if (*x == '*') ++x;
  if (*y == '*') ++y;
  return std::strcmp(x, y) == 0;
}

// The held value as T. Another type, or an empty any (which holds void),
// logs an error and throws std::bad_cast.
template <typename T>
T any_cast(const any& operand) {
  using Value = std::remove_cv_t<std::remove_reference_t<T>>;
  if (!SameType(operand.type(), typeid(Value))) {
    LLOG(ERROR) << "any_cast badcast. name: " << DemangledTypeName(typeid(Value).name()) << ", "
                << DemangledTypeName(operand.type().name());
    throw std::bad_cast();
  }
  return static_cast<any::holder<Value>*>(operand.content_)->held;
}

}  // namespace cvn
