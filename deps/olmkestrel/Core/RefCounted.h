// Base of every reference-counted engine object and its smart pointer.
// Objects are made with Memory::Alloc and placement new, never deleted
// directly: the last Ptr to go calls Destroy.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "Core/Memory/Memory.h"

namespace Kestrel {

class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  // Runs the destructor, then returns the storage.
  virtual void Destroy() {
    this->~RefCounted();
    Memory::Free(this);
  }
  virtual ~RefCounted() = default;

  void addRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy();
  }
  int32_t GetRefCount() const { return refCount.load(std::memory_order_relaxed); }

  // Allocates with Memory::Alloc and constructs in place.
  template <class T, class... Args>
  static T* Create(Args&&... args) {
    void* mem = Memory::Alloc(sizeof(T));
    return new (mem) T(std::forward<Args>(args)...);
  }

 private:
  std::atomic<int32_t> refCount{0};
};

template <class T>
class Ptr {
 public:
  Ptr() = default;
  Ptr(T* p) : p_(p) {  // NOLINT: implicit like a raw pointer
    if (p_) p_->addRef();
  }
  Ptr(const Ptr& rhs) : p_(rhs.p_) {
    if (p_) p_->addRef();
  }
  Ptr(Ptr&& rhs) noexcept : p_(rhs.p_) { rhs.p_ = nullptr; }
  template <class U>
  Ptr(const Ptr<U>& rhs) : p_(rhs.get()) {  // NOLINT
    if (p_) p_->addRef();
  }
  ~Ptr() { reset(); }

  Ptr& operator=(const Ptr& rhs) {
    if (rhs.p_ != p_) {
      if (rhs.p_) rhs.p_->addRef();
      reset();
      p_ = rhs.p_;
    }
    return *this;
  }
  Ptr& operator=(Ptr&& rhs) noexcept {
    if (this != &rhs) {
      reset();
      p_ = rhs.p_;
      rhs.p_ = nullptr;
    }
    return *this;
  }

  void reset() {
    if (p_) {
      T* p = p_;
      p_ = nullptr;
      p->release();
    }
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const Ptr& rhs) const { return p_ == rhs.p_; }
  bool operator!=(const Ptr& rhs) const { return p_ != rhs.p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace Kestrel
