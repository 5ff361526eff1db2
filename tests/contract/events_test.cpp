// Events as the port I/O uses them: one per transfer, manual reset, created
// not signalled, closed when the transfer is over.
#include <gtest/gtest.h>

#include "contract/contract.h"

namespace {

struct EventCase {
  BOOL manualReset, initialState;
};

class EventContract : public ::testing::TestWithParam<EventCase> {
 protected:
  void SetUp() override { contract::FreshPlatform(); }
};

TEST_P(EventContract, StateFollowsSetResetAndWaits) {
  const EventCase c = GetParam();
  HANDLE ev = CreateEvent(NULL, c.manualReset, c.initialState, NULL);
  ASSERT_NE(ev, (HANDLE)NULL);

  if (c.initialState) {
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
  } else {
    EXPECT_EQ(WaitForSingleObject(ev, 0), (DWORD)WAIT_TIMEOUT);
  }
  ResetEvent(ev);

  ASSERT_TRUE(SetEvent(ev));
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
  // A manual-reset event stays signalled for every later wait; an
  // auto-reset one is consumed by the first.
  EXPECT_EQ(WaitForSingleObject(ev, 0), c.manualReset ? WAIT_OBJECT_0 : (DWORD)WAIT_TIMEOUT);

  ASSERT_TRUE(ResetEvent(ev));
  EXPECT_EQ(WaitForSingleObject(ev, 0), (DWORD)WAIT_TIMEOUT);

  // (Closing it twice is not asked of the real platform: the value may
  // already name another object by then.)
  EXPECT_TRUE(CloseHandle(ev));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventContract,
                         ::testing::Values(EventCase{TRUE, FALSE}, EventCase{TRUE, TRUE}, EventCase{FALSE, FALSE},
                                           EventCase{FALSE, TRUE}));

}  // namespace
