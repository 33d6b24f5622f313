#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quipstow {

// Text of at most `Capacity` bytes held in place, always followed by a NUL so
// that it can be handed to the system as it is. An append that does not fit
// adds nothing and answers false, so a name is never cut into another name.
template <std::size_t Capacity>
class BoundedText {
 public:
  // A constant; the check of dynamic initializers, which the DOS build's
  // unguarded statics turn on, misreads a template's constant member.
  // NOLINTNEXTLINE(bugprone-dynamic-static-initializers)
  static constexpr std::size_t kCapacity = Capacity;

  BoundedText() { bytes_[0] = '\0'; }
  // The text, or empty when it does not fit.
  explicit BoundedText(std::string_view text) { assign(text); }
  BoundedText(const BoundedText& other) { assign(other.view()); }
  BoundedText& operator=(const BoundedText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }

  // Replaces the text; false, leaving it empty, when `text` does not fit.
  bool assign(std::string_view text) {
    clear();
    return append(text);
  }

  bool append(std::string_view text) {
    if (text.size() > Capacity - length_) return false;
    std::memcpy(bytes_ + length_, text.data(), text.size());
    length_ += text.size();
    bytes_[length_] = '\0';
    return true;
  }

  bool append(char c) { return append(std::string_view(&c, 1)); }

  // Appends the number in decimal digits.
  bool appendDecimal(std::uint64_t number) {
    constexpr std::size_t kMaxDigits = 20;  // of a 64-bit number
    char digits[kMaxDigits];
    std::size_t start = kMaxDigits;
    do {
      digits[--start] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    return append(std::string_view(digits + start, kMaxDigits - start));
  }

  void clear() {
    length_ = 0;
    bytes_[0] = '\0';
  }

  // Keeps the first `length` bytes; a longer length keeps them all.
  void cut(std::size_t length) {
    if (length < length_) length_ = length;
    bytes_[length_] = '\0';
  }

  std::string_view view() const { return {bytes_, length_}; }
  operator std::string_view() const { return view(); }  // NOLINT: a view
  const char* c_str() const { return bytes_; }
  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }

  friend bool operator==(const BoundedText& text, std::string_view other) {
    return text.view() == other;
  }
  friend bool operator==(const BoundedText& text, const BoundedText& other) {
    return text.view() == other.view();
  }

 private:
  std::size_t length_ = 0;
  char bytes_[Capacity + 1];
};

// The first `length` bytes of `text`, or all of it when it is shorter. Unlike
// substr, it has no failure to throw.
inline std::string_view leading(std::string_view text, std::size_t length) {
  return {text.data(), length < text.size() ? length : text.size()};
}

}  // namespace quipstow
