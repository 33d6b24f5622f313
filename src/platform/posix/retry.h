#pragma once

#include <cerrno>
#include <cstddef>

namespace quipstow {

// Makes `call()` again for as long as a signal interrupts it before it did
// anything (a result below 0 with errno EINTR), and gives its first other
// result, with errno as that call left it.
template <typename Call>
auto retryInterrupted(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

// How a transfer of a whole span of bytes ended.
enum class Transfer {
  kWhole,
  kFailed,  // a step failed, with errno set
  kEnded,   // a step moved nothing: the file or the medium ended
};

// Moves `size` bytes in as many steps as the system takes: `step(done)`
// moves the bytes from `done` on and answers how many it moved, as read
// and write do. A step that a signal interrupts is made again. Always
// inline: a transfer of one record or block of text is one step, and each
// call that stands between the caller and the system's costs the return
// from the system call a misguessed return of its own.
template <typename Step>
[[gnu::always_inline]] inline Transfer transferWhole(std::size_t size,
                                                     Step step) {
  std::size_t done = 0;
  while (done < size) {
    auto moved = retryInterrupted([&] { return step(done); });
    if (moved < 0) return Transfer::kFailed;
    if (moved == 0) return Transfer::kEnded;
    done += static_cast<std::size_t>(moved);
  }
  return Transfer::kWhole;
}

}  // namespace quipstow
