// Mutex and event semaphores, and thread identity.
#include "helpers.h"

#include <atomic>
#include <thread>

namespace {

// One mutex goes through its whole life here: nested requests, a second thread's attempts,
// matching releases, and use of the handle after the close.
TEST(mutex_sem, RecursiveForTheOwnerOnly) {
  HMTX m = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, FALSE), (APIRET)NO_ERROR);
  ASSERT_NE(m, 0u);
  // The count goes 1, 2, 3. With an indefinite wait, a mutex that was not recursive would hang
  // here instead of failing.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(DosRequestMutexSem(m, SEM_INDEFINITE_WAIT), (APIRET)NO_ERROR);
  PID pid;
  TID tid;
  ULONG count = 0;
  ASSERT_EQ(DosQueryMutexSem(m, &pid, &tid, &count), (APIRET)NO_ERROR);
  EXPECT_EQ(count, 3u);

  // Another thread can neither take it nor release it.
  APIRET other_request = 0, other_release = 0;
  // Joined at once, so the two plain results are written before the checks read them; the
  // immediate return keeps the join from blocking on the owned mutex.
  std::thread([&] {
    other_request = DosRequestMutexSem(m, SEM_IMMEDIATE_RETURN);
    other_release = DosReleaseMutexSem(m);
  }).join();
  EXPECT_EQ(other_request, (APIRET)ERROR_TIMEOUT);
  EXPECT_EQ(other_release, (APIRET)ERROR_NOT_OWNER);
  // A refused close leaves the handle valid: the releases below still work on it.
  EXPECT_EQ(DosCloseMutexSem(m), (APIRET)ERROR_SEM_BUSY);

  // Released as often as requested, then it is free.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(DosReleaseMutexSem(m), (APIRET)NO_ERROR);
  // A fourth release after three requests finds the count at 0, so even the former owner is turned
  // away.
  EXPECT_EQ(DosReleaseMutexSem(m), (APIRET)ERROR_NOT_OWNER);
  ASSERT_EQ(DosQueryMutexSem(m, &pid, &tid, &count), (APIRET)NO_ERROR);
  EXPECT_EQ(tid, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosCloseMutexSem(m), (APIRET)NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(m, 0), (APIRET)ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseMutexSem(m), (APIRET)ERROR_INVALID_HANDLE);
}

// The waiter can only set got between its own request and release, so got shows whether it has
// owned the mutex.
TEST(mutex_sem, WaiterGetsItWhenReleased) {
  HMTX m = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, TRUE), (APIRET)NO_ERROR);  // owned by this thread
  HEV started = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &started, 0, FALSE), (APIRET)NO_ERROR);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    DosPostEventSem(started);
    EXPECT_EQ(DosRequestMutexSem(m, SEM_INDEFINITE_WAIT), (APIRET)NO_ERROR);
    got = true;
    EXPECT_EQ(DosReleaseMutexSem(m), (APIRET)NO_ERROR);
  });
  // This proves only that the waiter runs, not that it is blocked yet; the mutex is owned here, so
  // got must stay false either way.
  ASSERT_EQ(DosWaitEventSem(started, SEM_INDEFINITE_WAIT), (APIRET)NO_ERROR);
  // The count goes from 1 to 2 and back to 1, so the release that follows does not let the waiter
  // in.
  EXPECT_EQ(DosRequestMutexSem(m, 20), (APIRET)NO_ERROR);  // still the owner: no wait
  EXPECT_EQ(DosReleaseMutexSem(m), (APIRET)NO_ERROR);
  EXPECT_FALSE(got);
  // The last release has to come before the join, as the waiter waits without limit.
  EXPECT_EQ(DosReleaseMutexSem(m), (APIRET)NO_ERROR);
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(DosRequestMutexSem(m, 0), (APIRET)NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(m), (APIRET)NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(m), (APIRET)NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(started), (APIRET)NO_ERROR);
}

TEST(event_sem, PostAndResetResults) {
  HEV e = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &e, 0, FALSE), (APIRET)NO_ERROR);
  // Starts at 99 so the 0 checked below must have been written by the reset, although that call
  // returns an error code.
  ULONG posts = 99;
  EXPECT_EQ(DosResetEventSem(e, &posts), (APIRET)ERROR_ALREADY_RESET);  // fresh: already reset
  EXPECT_EQ(posts, 0u);
  EXPECT_EQ(DosWaitEventSem(e, SEM_IMMEDIATE_RETURN), (APIRET)ERROR_TIMEOUT);
  EXPECT_EQ(DosPostEventSem(e), (APIRET)NO_ERROR);
  // The refused post still counts, which is why the query below gives 2.
  EXPECT_EQ(DosPostEventSem(e), (APIRET)ERROR_ALREADY_POSTED);
  // A successful wait does not use up the post: the count is still 2 afterwards, and only the
  // reset clears it.
  EXPECT_EQ(DosWaitEventSem(e, SEM_IMMEDIATE_RETURN), (APIRET)NO_ERROR);
  ASSERT_EQ(DosQueryEventSem(e, &posts), (APIRET)NO_ERROR);
  EXPECT_EQ(posts, 2u);
  EXPECT_EQ(DosResetEventSem(e, &posts), (APIRET)NO_ERROR);
  EXPECT_EQ(posts, 2u);
  EXPECT_EQ(DosResetEventSem(e, &posts), (APIRET)ERROR_ALREADY_RESET);
  EXPECT_EQ(posts, 0u);
  EXPECT_EQ(DosCloseEventSem(e), (APIRET)NO_ERROR);
  EXPECT_EQ(DosPostEventSem(e), (APIRET)ERROR_INVALID_HANDLE);

  // Created posted.
  ASSERT_EQ(DosCreateEventSem(nullptr, &e, 0, TRUE), (APIRET)NO_ERROR);
  EXPECT_EQ(DosPostEventSem(e), (APIRET)ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosCloseEventSem(e), (APIRET)NO_ERROR);

  // A mutex handle is no event and the other way round.
  HMTX m = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, FALSE), (APIRET)NO_ERROR);
  // Both calls must leave the mutex alone, since its own close succeeds afterwards.
  EXPECT_EQ(DosPostEventSem(m), (APIRET)ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseEventSem(m), (APIRET)ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseMutexSem(m), (APIRET)NO_ERROR);
  EXPECT_EQ(DosCreateEventSem(nullptr, nullptr, 0, FALSE), (APIRET)ERROR_INVALID_PARAMETER);
}

TEST(event_sem, WaitEndsOnPostFromAnotherThread) {
  HEV e = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &e, 0, FALSE), (APIRET)NO_ERROR);
  // Starts as a value other than NO_ERROR, so a result that was never stored fails the check after
  // the join.
  APIRET waited = 1;
  std::thread waiter([&] { waited = DosWaitEventSem(e, SEM_INDEFINITE_WAIT); });
  DosSleep(5);  // most often the waiter is blocked by now; either way it must end
  ASSERT_EQ(DosPostEventSem(e), (APIRET)NO_ERROR);
  waiter.join();
  EXPECT_EQ(waited, (APIRET)NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(e, 10), (APIRET)NO_ERROR);
  ULONG posts;
  ASSERT_EQ(DosResetEventSem(e, &posts), (APIRET)NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(e, 10), (APIRET)ERROR_TIMEOUT);
  EXPECT_EQ(DosCloseEventSem(e), (APIRET)NO_ERROR);
}

TEST(semaphores, Names) {
  HEV a = 0, b = 0;
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\CP\\ONE", &a, DC_SEM_SHARED, FALSE), (APIRET)NO_ERROR);
  // Names compare without regard to case, and the next check shows that events and mutexes share
  // one set of names.
  EXPECT_EQ(DosCreateEventSem("\\sem32\\cp\\one", &b, 0, FALSE), (APIRET)ERROR_DUPLICATE_NAME);
  HMTX m = 0;
  EXPECT_EQ(DosCreateMutexSem("\\SEM32\\CP\\ONE", &m, 0, FALSE), (APIRET)ERROR_DUPLICATE_NAME);
  EXPECT_EQ(DosCreateMutexSem("NOTASEM", &m, 0, FALSE), (APIRET)ERROR_INVALID_NAME);
  EXPECT_EQ(DosCloseEventSem(a), (APIRET)NO_ERROR);
  // Closing the only handle frees the name for a new semaphore.
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\CP\\ONE", &b, 0, FALSE), (APIRET)NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(b), (APIRET)NO_ERROR);
}

TEST(threads, InfoBlocksGiveTheThreadId) {
  PTIB tib = nullptr;
  PPIB pib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), (APIRET)NO_ERROR);
  EXPECT_EQ(tib->tib_ptib2->tib2_ultid, 1u);  // the process's first thread
  EXPECT_NE(pib->pib_ulpid, 0u);

  ULONG a = 0, b = 0;
  // Asks twice within one thread: the id must be above the first thread's 1 and stay the same
  // between calls.
  std::thread([&] {
    PTIB t;
    DosGetInfoBlocks(&t, nullptr);
    a = t->tib_ptib2->tib2_ultid;
    DosGetInfoBlocks(&t, nullptr);
    b = t->tib_ptib2->tib2_ultid;
  }).join();
  EXPECT_GT(a, 1u);
  EXPECT_EQ(a, b);
}

}  // namespace
