#pragma once

#include <cstddef>

#include "platform/file_system.h"

namespace quipstow {

// What a file system keeps about some of its open handles, in place: at most
// `Capacity` of them at once.
template <typename Value, std::size_t Capacity>
class HandleTable {
 public:
  // The value kept for the handle, or null.
  Value* find(FileHandle handle) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (entries_[i].handle == handle) return &entries_[i].value;
    }
    return nullptr;
  }
  const Value* find(FileHandle handle) const {
    return const_cast<HandleTable*>(this)->find(handle);
  }
  bool contains(FileHandle handle) const { return find(handle) != nullptr; }
  bool full() const { return count_ == Capacity; }
  std::size_t size() const { return count_; }
  FileHandle handleAt(std::size_t index) const {
    return entries_[index].handle;
  }
  const Value& valueAt(std::size_t index) const {
    return entries_[index].value;
  }

  // Keeps `value` for the handle, in place of one kept before; false when
  // the table is full.
  bool put(FileHandle handle, const Value& value) {
    if (Value* kept = find(handle)) {
      *kept = value;
      return true;
    }
    if (full()) return false;
    entries_[count_] = {handle, value};
    ++count_;
    return true;
  }

  void erase(FileHandle handle) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (entries_[i].handle == handle) {
        entries_[i] = entries_[count_ - 1];
        --count_;
        return;
      }
    }
  }

 private:
  struct Entry {
    FileHandle handle;
    Value value;
  };
  Entry entries_[Capacity];
  std::size_t count_ = 0;
};

}  // namespace quipstow
