// The routines that the compiler calls on its own for copies, comparisons
// and fills, and the two that the library's headers call for char_traits,
// where a hosted build takes them from the C library. All of memory is the
// one segment, so the string instructions work on offsets in it; the
// direction flag is clear between calls.

#include <cstddef>

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t count) {
  void* to = destination;
  asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(count) : : "memory");
  return destination;
}

// Copies from the last byte down when the destination overlaps the source
// from above, so that no byte is overwritten before it is read.
void* memmove(void* destination, const void* source, std::size_t count) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  if (to <= from || to >= from + count)
    return memcpy(destination, source, count);
  to += count - 1;
  from += count - 1;
  asm volatile("std\n\trep movsb\n\tcld"
               : "+D"(to), "+S"(from), "+c"(count)
               :
               : "memory");
  return destination;
}

void* memset(void* destination, int value, std::size_t count) {
  void* to = destination;
  asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
  return destination;
}

int memcmp(const void* first, const void* second, std::size_t count) {
  const auto* a = static_cast<const unsigned char*>(first);
  const auto* b = static_cast<const unsigned char*>(second);
  for (std::size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

const void* memchr(const void* bytes, int value, std::size_t count) {
  const auto* at = static_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    if (at[i] == static_cast<unsigned char>(value)) return at + i;
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

}  // extern "C"
