/*
 * Tests a C library of session handles, where each session holds a data pointer, a nesting lock
 * with an owner thread and a queue of waiters, and a last error, while VI_NULL stands for a
 * per-thread error slot. The fixture makes one session per test and disposes it in TearDown. A
 * test that may leave a thread stuck holding the lock sets vi to VI_NULL first, so TearDown's
 * dispose only gets an invalid-handle error instead of waiting. Hooks from ivi_session_test.h use
 * up handle space with LeaveHandles and make the next call of a chosen kind fail with a given
 * status.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ivi_session/ivi_session.h"
#include "platform/ivi_session/ivi_session_test.h"

namespace {
class IviSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS); }
  // The status is ignored, so a vi set to VI_NULL by a test is harmless here.
  void TearDown() override { IviSession_Dispose(vi); }
  ViSession vi = VI_NULL;
};

TEST_F(IviSession, HandlesAreNonZeroDistinctAndDeadAfterDispose) {
  ViSession other = VI_NULL;
  ASSERT_EQ(IviSession_New(&other), VI_SUCCESS);
  EXPECT_NE(vi, VI_NULL);
  EXPECT_NE(other, vi);
  EXPECT_EQ(IviSession_New(nullptr), IVI_SESSION_ERROR_NULL_POINTER);

  int word = 0;
  ASSERT_EQ(IviSession_SetDataPtr(other, &word), VI_SUCCESS);
  ViAddr data = nullptr;
  ASSERT_EQ(IviSession_GetDataPtr(other, &data), VI_SUCCESS);
  EXPECT_EQ(data, &word);
  ASSERT_EQ(IviSession_Dispose(other), VI_SUCCESS);

  ViStatus code = 0;
  // Once disposed, a handle is refused by each call tried, a second Dispose included, the same as
  // VI_NULL or a value never handed out.
  EXPECT_EQ(IviSession_GetDataPtr(other, &data), IVI_SESSION_ERROR_INVALID_HANDLE);
  EXPECT_EQ(IviSession_SetDataPtr(other, nullptr), IVI_SESSION_ERROR_INVALID_HANDLE);
  EXPECT_EQ(IviSession_Lock(other, nullptr), IVI_SESSION_ERROR_INVALID_HANDLE);
  EXPECT_EQ(IviSession_SetError(other, -1, "x"), IVI_SESSION_ERROR_INVALID_HANDLE);
  EXPECT_EQ(IviSession_GetError(other, 0, &code, nullptr), IVI_SESSION_ERROR_INVALID_HANDLE);
  EXPECT_EQ(IviSession_Dispose(other), IVI_SESSION_ERROR_INVALID_HANDLE);
  EXPECT_EQ(IviSession_GetDataPtr(VI_NULL, &data), IVI_SESSION_ERROR_INVALID_HANDLE);
  EXPECT_EQ(IviSession_GetDataPtr(0x7FFFFFFF, &data), IVI_SESSION_ERROR_INVALID_HANDLE);
}

// What went wrong, on standard error, and a failed exit: for checks in a child process.
void Require(bool ok, const char* what) {
  // The check runs in a death-test child, so a failure exits with code 1 and its message for
  // EXPECT_EXIT to see.
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::exit(1);
}

// Makes every handle that is left, checks that New then refuses, also after a dispose, and that
// `open` still works; exits 0 when all holds.
void SpendEveryHandle(ViSession open) {
  // This thread's last session is a disposed one, whose handle must not come back.
  ViSession disposed = VI_NULL;
  Require(IviSession_New(&disposed) == VI_SUCCESS, "New failed");
  Require(IviSession_Dispose(disposed) == VI_SUCCESS, "Dispose failed");
  // After this hook exactly two more New calls succeed, and the second must return 0xFFFFFFFF, the
  // largest 32-bit handle, so the disposed handle was not handed out again.
  ivi_session_test::LeaveHandles(2);
  ViSession last[2] = {VI_NULL, VI_NULL};
  for (ViSession& handle : last)
    Require(IviSession_New(&handle) == VI_SUCCESS, "one of the last two handles failed");
  Require(last[1] == 0xFFFFFFFFu, "the last handle is not the largest one");
  // Round one asks with both last handles open; round two asks after they are disposed and set to
  // VI_NULL, so the loop below skips them.
  for (int round = 0; round < 2; ++round) {
    ViSession refused = VI_NULL;
    Require(IviSession_New(&refused) == IVI_SESSION_ERROR_CANNOT_RECOVER,
            "a New past the last handle was not refused");
    Require(refused == VI_NULL, "the refused New wrote a handle");
    ViStatus code = 0;
    ViChar text[256] = "";
    // 4294967295 is 0xFFFFFFFF, the number of handles already made, and the message goes to the
    // thread slot because no session exists to hold it.
    Require(IviSession_GetError(VI_NULL, sizeof text, &code, text) == VI_SUCCESS &&
                code == IVI_SESSION_ERROR_CANNOT_RECOVER &&
                std::strstr(text, "4294967295 sessions") != nullptr,
            "the refusal left no error for the thread");
    // Disposing frees no handle for later.
    for (ViSession& handle : last) {
      if (handle != VI_NULL) Require(IviSession_Dispose(handle) == VI_SUCCESS, "Dispose failed");
      handle = VI_NULL;
    }
  }
  ViAddr data = nullptr;
  Require(IviSession_GetDataPtr(open, &data) == VI_SUCCESS, "an open session stopped working");
  std::exit(0);
}

// Uses up the process's handles, so it runs in a process of its own.
TEST_F(IviSession, NewRefusesOnceEveryHandleHasBeenMade) {
  // In the threadsafe style the child re-runs the test from its start, so SetUp gives it its own
  // vi and the handle exhaustion stays inside the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SpendEveryHandle(vi), ::testing::ExitedWithCode(0), "");
}

TEST_F(IviSession, TheLockNestsForItsOwnerAndBlocksOtherThreads) {
  ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
  ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
  std::atomic<bool> otherHasIt{false};
  std::thread other([&] {
    // Only the owner can unlock; a waiting thread gets NOT_LOCKED and then blocks until both
    // levels are gone.
    EXPECT_EQ(IviSession_Unlock(vi, nullptr), IVI_SESSION_ERROR_NOT_LOCKED);
    EXPECT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
    otherHasIt = true;
    EXPECT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);
  });
  ASSERT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);
  // The pause gives the other thread time to get in, which it would do if one Unlock had freed the
  // lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(otherHasIt) << "one level is still held";
  ASSERT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);
  other.join();
  EXPECT_TRUE(otherHasIt);
  // The other thread has released its level, so nothing is left to unlock.
  EXPECT_EQ(IviSession_Unlock(vi, nullptr), IVI_SESSION_ERROR_NOT_LOCKED);
}

TEST_F(IviSession, CallerHasLockTakesAndGivesBackOneLevelOnly) {
  ViBoolean has = VI_FALSE;
  ASSERT_EQ(IviSession_Lock(vi, &has), VI_SUCCESS);
  EXPECT_EQ(has, VI_TRUE);
  // Lock(&has) takes a level only when has is false and then sets it true; Unlock(&has) gives one
  // back only when has is true and then clears it. The trace here: take, skip, give back, skip, so
  // the final Unlock finds nothing held.
  ASSERT_EQ(IviSession_Lock(vi, &has), VI_SUCCESS);  // already held: no second level
  ASSERT_EQ(IviSession_Unlock(vi, &has), VI_SUCCESS);
  EXPECT_EQ(has, VI_FALSE);
  ASSERT_EQ(IviSession_Unlock(vi, &has), VI_SUCCESS);  // nothing to give back
  EXPECT_EQ(IviSession_Unlock(vi, nullptr), IVI_SESSION_ERROR_NOT_LOCKED);
}

TEST_F(IviSession, DisposeWakesAThreadWaitingForTheLockWithAnError) {
  ViSession doomed = VI_NULL;
  ASSERT_EQ(IviSession_New(&doomed), VI_SUCCESS);
  ASSERT_EQ(IviSession_Lock(doomed, nullptr), VI_SUCCESS);
  std::atomic<ViStatus> waiterStatus{1};
  std::thread waiter([&] { waiterStatus = IviSession_Lock(doomed, nullptr); });
  // If the waiter has not reached Lock yet, Lock on the disposed handle gives the same error, so
  // the check holds either way; the initial 1 catches a status never written.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(IviSession_Dispose(doomed), VI_SUCCESS);
  waiter.join();
  EXPECT_EQ(waiterStatus, IVI_SESSION_ERROR_INVALID_HANDLE);
}

// A thread that takes the lock, answers what Lock answered and lets it go again; it is left
// behind, rather than hanging the test, when the lock never comes.
std::future<ViStatus> LockOnAnotherThread(ViSession vi) {
  // The promise sits in a shared_ptr so the detached thread still owns it if the test returns
  // first.
  auto got = std::make_shared<std::promise<ViStatus>>();
  std::future<ViStatus> status = got->get_future();
  std::thread([vi, got] {
    got->set_value(IviSession_Lock(vi, nullptr));
    // Giving the lock back lets the test's next step take it.
    IviSession_Unlock(vi, nullptr);
  }).detach();
  return status;
}

bool Locked(std::future<ViStatus>& status) {
  // False on a 10-second timeout as well as on a failed Lock.
  return status.wait_for(std::chrono::seconds(10)) == std::future_status::ready &&
         status.get() == VI_SUCCESS;
}

TEST_F(IviSession, AThreadThatEndsHoldingTheLockAbandonsItToTheNextInLine) {
  // Ended before anyone waits: the lock is free, and a later thread (glibc hands the next thread
  // the same id) inherits nothing.
  std::thread([&] {
    // This thread ends holding two levels without unlocking.
    ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
    ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
  }).join();
  // A new thread, even one with the reused id, must not count as the owner.
  std::thread([&] { EXPECT_EQ(IviSession_Unlock(vi, nullptr), IVI_SESSION_ERROR_NOT_LOCKED); })
      .join();
  std::future<ViStatus> next = LockOnAnotherThread(vi);
  if (!Locked(next)) {
    ADD_FAILURE() << "the lock of the ended thread is still held";
    vi = VI_NULL;  // its dispose would wait for ever
    return;
  }

  // Ended while another waits: that one takes it.
  std::promise<void> locked;
  std::promise<void> end;
  // The owner holds one level through has and waits on end, so it ends with the lock held while
  // the waiter queued 50 ms later is already in line.
  std::thread owner([&] {
    ViBoolean has = VI_FALSE;
    IviSession_Lock(vi, &has);
    locked.set_value();
    end.get_future().wait();
  });
  locked.get_future().wait();
  std::future<ViStatus> waiter = LockOnAnotherThread(vi);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  end.set_value();
  owner.join();
  if (!Locked(waiter)) {
    ADD_FAILURE() << "the waiter did not get the lock of the ended thread";
    vi = VI_NULL;
    return;
  }
  // A session whose lock was abandoned must still dispose; the fresh session gives TearDown
  // something to dispose.
  EXPECT_EQ(IviSession_Dispose(vi), VI_SUCCESS);
  ASSERT_EQ(IviSession_New(&vi), VI_SUCCESS);
}

TEST_F(IviSession, WaitersGetTheLockInTheOrderTheyAskedForIt) {
  ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
  constexpr int kWaiters = 8;
  std::mutex orderMutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      ASSERT_EQ(IviSession_Lock(vi, nullptr), VI_SUCCESS);
      {
        std::lock_guard guard(orderMutex);
        order.push_back(i);
      }
      ASSERT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);
    });
    // Time for the thread to get in line before the next one comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  // This release starts the chain, and each waiter unlocks after recording itself so the next in
  // line can go.
  ASSERT_EQ(IviSession_Unlock(vi, nullptr), VI_SUCCESS);
  for (std::thread& waiter : waiters) waiter.join();
  std::vector<int> expected;
  for (int i = 0; i < kWaiters; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
}

// Threads that take the lock again as soon as they let it go keep a line of sleeping and
// spinning waiters, whom every hand-over wakes in turn: none may be left asleep, and no two may be
// inside at once, nested levels and callerHasLock included.
TEST_F(IviSession, ContendingThreadsAllGetThroughOneAtATime) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 3000;
  // Held by a shared_ptr so detached threads still have it after a timeout return.
  struct Shared {
    ViSession vi;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    // 8 threads × 3000 rounds must give exactly 24000; a lost increment means two threads were
    // inside at once.
    long counter = 0;  // guarded by the session lock alone
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;
  };
  auto shared = std::make_shared<Shared>();
  shared->vi = vi;
  for (int t = 0; t < kThreads; ++t) {
    // Left behind, rather than hanging the test, when a waiter is never woken.
    std::thread([shared] {
      for (int i = 0; i < kRounds; ++i) {
        ViBoolean has = VI_FALSE;
        // Each round takes the first level through has and nests a second with nullptr, then gives
        // back the nested level, then the has level, which must leave has false.
        if (IviSession_Lock(shared->vi, &has) != VI_SUCCESS ||
            IviSession_Lock(shared->vi, nullptr) != VI_SUCCESS) {
          ++shared->failures;
          break;
        }
        // A nonzero count before the increment means another thread is already inside.
        if (shared->inside.fetch_add(1) != 0) ++shared->overlaps;
        ++shared->counter;
        shared->inside.fetch_sub(1);
        if (IviSession_Unlock(shared->vi, nullptr) != VI_SUCCESS ||
            IviSession_Unlock(shared->vi, &has) != VI_SUCCESS || has != VI_FALSE)
          ++shared->failures;
      }
      std::lock_guard guard(shared->mutex);
      ++shared->done;
      shared->finished.notify_one();
    }).detach();
  }
  std::unique_lock guard(shared->mutex);
  // The predicate also catches a done count reached before this wait begins.
  if (!shared->finished.wait_for(guard, std::chrono::seconds(120),
                                 [&] { return shared->done == kThreads; })) {
    ADD_FAILURE() << "a waiter never got the lock";
    vi = VI_NULL;  // its dispose would wait for ever
    return;
  }
  EXPECT_EQ(shared->failures, 0);
  EXPECT_EQ(shared->overlaps, 0);
  EXPECT_EQ(shared->counter, long{kThreads} * kRounds);
}

TEST_F(IviSession, TheLastErrorBelongsToTheSessionOrForViNullToTheThread) {
  ASSERT_EQ(IviSession_SetError(vi, -7, "session text"), VI_SUCCESS);
  ASSERT_EQ(IviSession_SetError(VI_NULL, -8, "thread text"), VI_SUCCESS);
  ViChar text[64];
  ViStatus code = 0;
  EXPECT_EQ(IviSession_GetError(vi, sizeof text, &code, text), VI_SUCCESS);
  EXPECT_EQ(code, -7);
  EXPECT_STREQ(text, "session text");
  EXPECT_EQ(IviSession_GetError(VI_NULL, sizeof text, &code, text), VI_SUCCESS);
  EXPECT_EQ(code, -8);
  EXPECT_STREQ(text, "thread text");
  // A new thread's own slot starts empty (code 0, ""), while the session's error is visible from
  // any thread.
  std::thread([&] {
    ViStatus otherCode = 1;
    ViChar otherText[8] = "x";
    EXPECT_EQ(IviSession_GetError(VI_NULL, sizeof otherText, &otherCode, otherText), VI_SUCCESS);
    EXPECT_EQ(otherCode, 0);
    EXPECT_STREQ(otherText, "");
    ViStatus sessionCode = 0;
    // With size 0 and no buffer the result is the size needed: "session text" is 12 characters
    // plus the terminator, 13.
    EXPECT_EQ(IviSession_GetError(vi, 0, &sessionCode, nullptr), 13);
    EXPECT_EQ(sessionCode, -7);
  }).join();
  EXPECT_EQ(IviSession_ClearError(vi), VI_SUCCESS);
  EXPECT_EQ(IviSession_GetError(vi, sizeof text, &code, text), VI_SUCCESS);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(IviSession_GetError(vi, sizeof text, nullptr, text), IVI_SESSION_ERROR_NULL_POINTER);
  // Clearing the thread slot keeps this error out of later tests on the same thread.
  IviSession_ClearError(VI_NULL);
}

TEST_F(IviSession, GetErrorCopiesByTheIviBufferRule) {
  // The text needs 7 bytes with its terminator. Size 0 or no buffer writes nothing and returns 7;
  // -1 copies all and returns 0; sizes 1 and 6 truncate to size − 1 characters plus the terminator
  // and return 7; 7 or more copy all and return 0.
  ASSERT_EQ(IviSession_SetError(vi, -1, "abcdef"), VI_SUCCESS);  // length 6
  struct Case {
    ViInt32 size;
    bool buffer;
    ViStatus result;
    const char* written;
  } cases[] = {
      {0, true, 7, "untouched"},  {10, false, 7, "untouched"}, {-1, true, 0, "abcdef"},
      {1, true, 7, ""},           {6, true, 7, "abcde"},       {7, true, 0, "abcdef"},
      {20, true, 0, "abcdef"},
  };
  for (const Case& c : cases) {
    ViChar buffer[32];
    std::strcpy(buffer, "untouched");
    ViStatus code = 0;
    EXPECT_EQ(IviSession_GetError(vi, c.size, &code, c.buffer ? buffer : nullptr), c.result)
        << "size " << c.size;
    EXPECT_STREQ(buffer, c.written) << "size " << c.size;
  }
}

TEST_F(IviSession, TestHooksFailTheNextCallOnly) {
  const ViStatus failure = static_cast<ViStatus>(0xBFFA0000u);
  ViSession made = VI_NULL;
  IviSessionTest_FailNext(IVI_SESSION_TEST_NEW, failure);
  EXPECT_EQ(IviSession_New(&made), failure);
  EXPECT_EQ(made, VI_NULL);
  IviSessionTest_FailNext(IVI_SESSION_TEST_SET_DATA_PTR, failure);
  EXPECT_EQ(IviSession_SetDataPtr(vi, &made), failure);
  IviSessionTest_FailNext(IVI_SESSION_TEST_GET_DATA_PTR, failure);
  // data starts non-null so the later read shows that the failed SetDataPtr left the pointer null.
  ViAddr data = &data;
  EXPECT_EQ(IviSession_GetDataPtr(vi, &data), failure);
  EXPECT_EQ(IviSession_GetDataPtr(vi, &data), VI_SUCCESS);
  EXPECT_EQ(data, nullptr) << "the failed SetDataPtr stored nothing";
  IviSessionTest_FailNext(IVI_SESSION_TEST_DISPOSE, failure);
  // The failed Dispose leaves the session open, so the next call works and TearDown still disposes
  // it.
  EXPECT_EQ(IviSession_Dispose(vi), failure);
  EXPECT_EQ(IviSession_GetDataPtr(vi, &data), VI_SUCCESS) << "still open";
}
}  // namespace
