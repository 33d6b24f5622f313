#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// What the DOS test programs build their names and reports in: a text of
// at most 200 bytes kept in place, ended by a NUL for DOS's names.
namespace quipstow::dos {

class ReportText {
 public:
  void add(std::string_view text) {
    for (char c : text) {
      if (length_ + 1 < bytes_.size()) bytes_[length_++] = c;
    }
    bytes_[length_] = '\0';
  }
  void addNumber(unsigned value) {
    char digits[10];
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) add(std::string_view(&digits[--count], 1));
  }
  // Four hexadecimal digits, as segments and offsets are written.
  void addWord(std::uint16_t value) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4) {
      add(kDigits.substr((value >> shift) & 0xF, 1));
    }
  }
  void addLine(std::string_view text) {
    add(text);
    add("\r\n");
  }
  const char* name() const { return bytes_.data(); }
  std::string_view text() const { return {bytes_.data(), length_}; }

 private:
  static constexpr std::size_t kCapacity = 200;
  std::array<char, kCapacity + 1> bytes_{};
  std::size_t length_ = 0;
};

}  // namespace quipstow::dos
