#pragma once

#include <cstddef>
#include <string_view>

#include "platform/io_code.h"
#include "platform/windows/windows_calls.h"

namespace quipstow {

// The longest path that Windows knows.
inline constexpr std::size_t kMaxFullPath = 32767;
// The longest name that is turned into a full path here: a name from the
// command line, or its directory part with a temporary name.
inline constexpr std::size_t kMaxPathNameLength = 512;
// The longest full path kept here. A program that is not long-path aware
// has a current directory shorter than MAX_PATH (260), so a full path is
// at most that and a name: this leaves room to spare.
inline constexpr std::size_t kMaxExtendedPath = 1024;

// A name as the system's wide calls take it at any length: its full path
// behind \\?\, or behind \\?\UNC for a share's (\\server\share\...). The
// narrow calls refuse a full path of MAX_PATH characters or more, which a
// hidden temporary name beside a final name that just fits can reach, in a
// deep folder or a deep current directory alike. A path of the system's own
// namespace (\\?\..., \\.\...) is kept as it is.
class ExtendedPath {
 public:
  // The full path of `name`, read in the code page that the narrow calls
  // read names in, as they would resolve it: against the current directory,
  // with "." and ".." taken away and every "/" a "\".
  IoCode assign(const WindowsCalls& calls, std::string_view name);
  const wchar_t* c_str() const { return text_ + start_; }

 private:
  // Room before the full path for the longest prefix, "\\?\UNC", which
  // takes the place of the first "\" of a share's path.
  static constexpr std::size_t kPrefixRoom = 7;

  wchar_t text_[kPrefixRoom + kMaxExtendedPath + 1] = {};
  std::size_t start_ = kPrefixRoom;
};

}  // namespace quipstow
