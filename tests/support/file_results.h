#pragma once

#include "platform/file_system.h"

namespace quipstow::testing {

// For a test that keeps the handle of an open in a variable of its own:
// puts the handle there when the open succeeded, and gives the code.
inline IoCode takeHandle(const OpenedFile& opened, FileHandle& handle) {
  if (opened.code == io_code::kOk) handle = opened.handle;
  return opened.code;
}

// The same for the value of a call that gives one.
template <typename Value>
IoCode takeValue(const IoResult<Value>& result, Value& value) {
  if (result.code == io_code::kOk) value = result.value;
  return result.code;
}

}  // namespace quipstow::testing
