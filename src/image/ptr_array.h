// A growable array of element pointers, optionally owning its elements.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

template <typename Element>
class PtrArray {
 public:
  static constexpr int32_t kInitialSlots = 32;
  static constexpr int32_t kGrowBy = 64;

  PtrArray() : items(new (std::nothrow) Element*[kInitialSlots]) {
    // Without its first array the list stays empty and refuses to grow.
    last_index = items ? kInitialSlots - 1 : -1;
  }
  PtrArray(const PtrArray&) = delete;
  PtrArray& operator=(const PtrArray&) = delete;

  virtual ~PtrArray() {
    DeleteElements();
    delete[] items;
  }

  // False when the array could not grow; the element is then not added and
  // stays the caller's.
  bool Add(Element* element) {
    if (count == last_index + 1) {
      if (!items) return false;
      int32_t slots = last_index + grow_by + 1;
      Element** grown = new (std::nothrow) Element*[slots];
      if (!grown) return false;
      std::memcpy(grown, items, sizeof(Element*) * static_cast<size_t>(last_index + 1));
      delete[] items;
      items = grown;
      last_index += grow_by;
    }
    items[count++] = element;
    return true;
  }

  Element* GetAt(int32_t index) const {
    if (index < 0 || index >= count) return nullptr;
    return items[index];
  }

  void RemoveAll() {
    if (count == 0) return;
    DeleteElements();
    delete[] items;
    items = new (std::nothrow) Element*[kInitialSlots];
    count = 0;
    last_index = items ? kInitialSlots - 1 : -1;
    grow_by = kGrowBy;
  }

  int32_t Count() const { return count; }
  int32_t Capacity() const { return last_index + 1; }
  void SetOwnsElements(bool owns) { owns_elements = owns ? 1 : 0; }

 private:
  void DeleteElements() {
    if (!owns_elements) return;
    for (int32_t i = 0; i < count; ++i) delete items[i];
  }

  Element** items;
  int32_t count = 0;
  int32_t last_index;
  int32_t owns_elements = 0;
  int32_t grow_by = kGrowBy;
};
