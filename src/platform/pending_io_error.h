#pragma once

#include "platform/io_code.h"

namespace quipstow {

// The one pending I/O error of a run. A failing operation records its code
// here, in place of any code already there; a successful one leaves it alone.
// Only takeIoError() clears it. While a code is pending, reading and writing
// text does nothing, so the next take reports the first failure that was not
// yet taken, or a later one that replaced it.
class PendingIoError {
 public:
  void record(IoCode code) {
    if (code != io_code::kOk) code_ = code;
  }
  bool isPending() const { return code_ != io_code::kOk; }
  IoCode takeIoError() {
    IoCode code = code_;
    code_ = io_code::kOk;
    return code;
  }

 private:
  IoCode code_ = io_code::kOk;
};

}  // namespace quipstow
