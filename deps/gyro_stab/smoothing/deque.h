// Ring buffer over one growable array; element i (0 = oldest) lives at
// (head + i) mod capacity.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace cvn {

// A ring in which push_back writes at head_ + count_, pop_front moves head_ on, and growth copies
// the elements in order to a larger array. Every push ends with at least one slot free. T needs a
// default constructor and assignment, since whole arrays are allocated, and growth invalidates
// references to elements.
template <typename T>
class Deque {
 public:
  // A capacity of 0 becomes 1, since slots are taken modulo the capacity.
  explicit Deque(size_t capacity = 64) : storage_(new T[capacity ? capacity : 1]), capacity_(capacity ? capacity : 1) {}
  // The copy is unrolled: element i goes to slot i, which matches the new ring's head_ of 0.
  Deque(const Deque& other) : storage_(new T[other.capacity_]), capacity_(other.capacity_), count_(other.count_) {
    for (size_t i = 0; i < count_; ++i) storage_[i] = other.at(i);
  }
  Deque& operator=(const Deque& other) {
    if (this != &other) {
      // Built before anything changes, so a failed allocation leaves this ring as it was.
      Deque copy(other);
      swap(copy);
    }
    return *this;
  }
  Deque(Deque&&) = default;
  Deque& operator=(Deque&&) = default;

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  size_t capacity() const { return capacity_; }

  T& front() { return storage_[Slot(0, true)]; }
  const T& front() const { return storage_[Slot(0, true)]; }
  // On an empty ring count_ − 1 wraps round, but Slot throws before using it.
  T& back() { return storage_[Slot(count_ - 1, true)]; }
  const T& back() const { return storage_[Slot(count_ - 1, true)]; }
  // No check: i < size().
  T& at(size_t i) { return storage_[(head_ + i) % capacity_]; }
  const T& at(size_t i) const { return storage_[(head_ + i) % capacity_]; }

  void push_back(T v) {
    // resize() can leave the ring exactly full, so room is made before the write as well.
    if (count_ >= capacity_) reserve(2 * capacity_);
    storage_[(head_ + count_) % capacity_] = std::move(v);
    ++count_;
    // Doubles as soon as the last slot is taken: the fourth push into a capacity of 4 leaves 8.
    if (count_ >= capacity_) reserve(2 * capacity_);
  }
  void pop_front() {
    // Called for its exception alone; the index is dropped.
    Slot(0, true);
    --count_;
    head_ = (head_ + 1) % capacity_;
  }
  // Empties the ring; storage and capacity stay.
  void clear() {
    count_ = 0;
    head_ = 0;
  }
  // Keeps the head, unlike clear().
  void clear_keep_head() { count_ = 0; }

  void reserve(size_t n) {
    if (n <= capacity_) return;
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    std::unique_ptr<T[]> grown(new T[n]);
    // at() still reads through the old head_ and capacity_, so both change only after the copy.
    for (size_t i = 0; i < count_; ++i) grown[i] = at(i);
    storage_ = std::move(grown);
    capacity_ = n;
    head_ = 0;
  }
  // Count becomes n; new entries take v.
  void resize(size_t n, const T& v = T()) {
    if (capacity_ < n) reserve(n);
    for (size_t i = count_; i < n; ++i) at(i) = v;
    count_ = n;
  }

 private:
  size_t Slot(size_t i, bool needElement) const {
    if (needElement && count_ == 0) throw std::out_of_range("Deque: cannot access element in empty deque");
    return (head_ + i) % capacity_;
  }
  void swap(Deque& o) {
    std::swap(storage_, o.storage_);
    std::swap(capacity_, o.capacity_);
    std::swap(count_, o.count_);
    std::swap(head_, o.head_);
  }

  std::unique_ptr<T[]> storage_;
  size_t capacity_;
  size_t count_ = 0;
  size_t head_ = 0;
};

}  // namespace cvn
