#include "platform/signal_shared.h"

#include <gtest/gtest.h>

namespace quipstow {
namespace {

// The break key's request as the DOS build holds it: set by the handler,
// taken once by the exchange that acts on it.
TEST(PlainSharedTest, AnExchangeTakesTheRequestOnce) {
  PlainShared<bool> requested{false};
  requested = true;
  EXPECT_TRUE(requested.exchange(false));
  EXPECT_FALSE(requested.exchange(false));
  EXPECT_FALSE(requested);
}

// The run's host is forgotten only by the host that is registered.
TEST(PlainSharedTest, CompareExchangeReplacesOnlyTheExpectedValue) {
  int first = 0;
  int second = 0;
  PlainShared<int*> host{&first};
  int* expected = &second;
  EXPECT_FALSE(host.compare_exchange_strong(expected, nullptr));
  EXPECT_EQ(expected, &first);
  EXPECT_EQ(host.load(), &first);
  EXPECT_TRUE(host.compare_exchange_strong(expected, nullptr));
  EXPECT_EQ(host.load(), nullptr);
}

}  // namespace
}  // namespace quipstow
