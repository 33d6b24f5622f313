// The routines that the compiler calls on its own for copies, comparisons
// and fills, and the two that the library's headers call for char_traits,
// where a hosted build takes them from the C library. All of memory is the
// one segment, so the string instructions work on offsets in it; the
// direction flag is clear between calls. They run once or twice for every
// tag line, so copies and fills move four bytes at a time and the search is
// the processor's own.

#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t count) {
  void* to = destination;
  std::size_t words = count / 4;
  std::size_t rest = count % 4;
  asm volatile("rep movsl" : "+D"(to), "+S"(source), "+c"(words) : : "memory");
  asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(rest) : : "memory");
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
  std::uint32_t pattern = static_cast<unsigned char>(value) * 0x01010101U;
  std::size_t words = count / 4;
  std::size_t rest = count % 4;
  asm volatile("rep stosl" : "+D"(to), "+c"(words) : "a"(pattern) : "memory");
  asm volatile("rep stosb" : "+D"(to), "+c"(rest) : "a"(pattern) : "memory");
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

// REPNE SCASB stops one past the byte it found, with ZF set.
const void* memchr(const void* bytes, int value, std::size_t count) {
  if (count == 0) return nullptr;
  const auto* at = static_cast<const unsigned char*>(bytes);
  bool found = false;
  asm("repne scasb"
      : "+D"(at), "+c"(count), "=@ccz"(found)
      : "a"(value)
      : "memory");
  return found ? at - 1 : nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

}  // extern "C"
