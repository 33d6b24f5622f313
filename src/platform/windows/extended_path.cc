/*
 * Turns a narrow name into a full wide path without moving the path once it is resolved. assign()
 * widens the name, has the system write the full path at a fixed place in text_, then fills in the
 * prefix before it and points start_ there. c_str() gives a usable path only after kOk.
 */
#include "platform/windows/extended_path.h"

#include "platform/windows/windows_error_code.h"

namespace quipstow {
namespace {

constexpr wchar_t kExtendedPrefix[] = L"\\\\?\\";
constexpr wchar_t kSharePrefix[] = L"\\\\?\\UNC";
constexpr wchar_t kDevicePrefix[] = L"\\\\.\\";
constexpr wchar_t kDoubleSeparator[] = L"\\\\";

template <std::size_t Size>
constexpr std::size_t lengthOf(const wchar_t (&)[Size]) {
  return Size - 1;
}

template <std::size_t Size>
bool startsWith(const wchar_t* text, const wchar_t (&start)[Size]) {
  // A shorter text differs at its NUL, so nothing past its end is read.
  for (std::size_t i = 0; i < lengthOf(start); ++i) {
    if (text[i] != start[i]) return false;
  }
  return true;
}

}  // namespace

IoCode ExtendedPath::assign(const WindowsCalls& calls, std::string_view name) {
  if (name.empty() || name.size() > kMaxPathNameLength) {
    return io_code::kPathNotFound;
  }
  wchar_t wideName[kMaxPathNameLength + 1];
  UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  int length = MultiByteToWideChar(codePage, 0, name.data(),
                                   static_cast<int>(name.size()), wideName,
                                   static_cast<int>(kMaxPathNameLength));
  if (length <= 0) return io_code::kPathNotFound;
  // Given an explicit length, the conversion adds no NUL itself.
  wideName[length] = L'\0';

  wchar_t* full = text_ + kPrefixRoom;
  DWORD fullLength =
      calls.getFullPathNameWide(wideName, kMaxExtendedPath + 1, full, nullptr);
  if (fullLength == 0) return ioCodeFromWindowsError(GetLastError());
  // When the buffer is too small, the result is the size needed, NUL included, and full holds no
  // path.
  if (fullLength > kMaxExtendedPath) return io_code::kPathNotFound;

  // Tested before shares, since these paths begin with two backslashes too.
  if (startsWith(full, kExtendedPrefix) || startsWith(full, kDevicePrefix)) {
    start_ = kPrefixRoom;
    return io_code::kOk;
  }
  bool onShare = startsWith(full, kDoubleSeparator);
  const wchar_t* prefix = onShare ? kSharePrefix : kExtendedPrefix;
  std::size_t prefixLength =
      onShare ? lengthOf(kSharePrefix) : lengthOf(kExtendedPrefix);
  // A share's path keeps its second "\": \\server becomes \\?\UNC\server.
  start_ = kPrefixRoom + (onShare ? 1 : 0) - prefixLength;
  for (std::size_t i = 0; i < prefixLength; ++i) text_[start_ + i] = prefix[i];
  return io_code::kOk;
}

}  // namespace quipstow
