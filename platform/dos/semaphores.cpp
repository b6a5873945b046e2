// Mutex and event semaphores.
//
// Handles are small numbers from one counter shared by both kinds, so a
// mutex handle given to an event call (or the other way round) is an
// invalid handle. Named semaphores live in "\SEM32\"; DC_SEM_SHARED is
// accepted (there is one process).
#include "state.h"

#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstring>

namespace os2cp {

// The std::mutex is held only for the length of a call and guards the fields; ownership between
// calls is the owner and count pair. That allows nested requests and timed waits. owner is 0
// exactly when count is 0.
struct mutex_sem {
  std::mutex lock;
  std::condition_variable freed;
  TID owner = 0;  // 0: unowned
  ULONG count = 0;
  ULONG waiters = 0;
};

// posted is true exactly when post_count is above 0; create, post and reset change the two
// together under lock.
struct event_sem {
  std::mutex lock;
  std::condition_variable posted_cv;
  bool posted = false;
  ULONG post_count = 0;
  ULONG waiters = 0;
};

}  // namespace os2cp

using namespace os2cp;

namespace {

constexpr ULONG max_requests = 65535;
constexpr ULONG max_posts = 65535;

// A null name leaves key empty, which add_sem treats as unnamed. Otherwise the key is upper-cased
// so that names match ignoring case: "\sem32\abc" becomes "\SEM32\ABC".
APIRET check_name(PCSZ name, std::string& key) {
  if (!name) return NO_ERROR;
  // A matching prefix proves that seven characters are present, so name[7] can be read; a zero
  // there means nothing follows the prefix.
  if (strncasecmp(name, "\\SEM32\\", 7) != 0 || name[7] == 0 || std::strlen(name) >= CCHMAXPATH)
    return ERROR_INVALID_NAME;
  for (const char* p = name; *p; ++p) key += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return NO_ERROR;
}

// Registers a new semaphore in its table; the name, when given, must be new.
template <typename Sem>
APIRET add_sem(std::map<ULONG, std::shared_ptr<Sem>>& table, PCSZ name, ULONG& handle, std::shared_ptr<Sem> sem) {
  std::string key;
  if (APIRET rc = check_name(name, key)) return rc;
  platform_state& st = state();
  // One hold of the lock covers the duplicate check and both insertions, so two threads cannot
  // register the same name.
  std::lock_guard<std::mutex> guard(st.sem_lock);
  if (!key.empty() && st.sem_names.count(key)) return ERROR_DUPLICATE_NAME;
  handle = st.next_sem++;
  table[handle] = std::move(sem);
  if (!key.empty()) st.sem_names[key] = handle;
  return NO_ERROR;
}

// Returns a shared reference, so the record outlives the table lock and even a close on another
// thread. Null for an unknown handle.
template <typename Sem>
std::shared_ptr<Sem> find_sem(std::map<ULONG, std::shared_ptr<Sem>>& table, ULONG handle) {
  std::lock_guard<std::mutex> guard(state().sem_lock);
  auto it = table.find(handle);
  return it == table.end() ? nullptr : it->second;
}

// The caller holds sem_lock, which is not recursive and so must not be taken here. The map runs
// from name to handle, hence the search by value; an unnamed semaphore finds nothing.
void drop_name(ULONG handle) {
  auto& names = state().sem_names;
  for (auto it = names.begin(); it != names.end(); ++it) {
    if (it->second == handle) {
      names.erase(it);
      return;
    }
  }
}

// Waits on cv until ready() holds: no time limit, an immediate return,
// or a timeout in milliseconds. False when the time ran out.
template <typename Ready>
bool wait_for(std::condition_variable& cv, std::unique_lock<std::mutex>& guard, ULONG timeout, Ready ready) {
  // Needs its own branch, since the timed wait below would take the constant as a finite number of
  // milliseconds. A timeout of 0 there just tests ready().
  if (timeout == SEM_INDEFINITE_WAIT) {
    cv.wait(guard, ready);
    return true;
  }
  return cv.wait_for(guard, std::chrono::milliseconds(timeout), ready);
}

}  // namespace

// ---------------------------------------------------------------------------
// Mutex semaphores

APIRET DosCreateMutexSem(PCSZ pszName, PHMTX phmtx, ULONG flAttr, BOOL32 fState) {
  if (!phmtx || (flAttr & ~static_cast<ULONG>(DC_SEM_SHARED))) return ERROR_INVALID_PARAMETER;
  auto sem = std::make_shared<mutex_sem>();
  // The record is not in the table yet, so no other thread can see it and its lock is not needed.
  if (fState) {
    sem->owner = current_tid();
    sem->count = 1;
  }
  HMTX handle = 0;
  if (APIRET rc = add_sem(state().mutexes, pszName, handle, sem)) return rc;
  *phmtx = handle;
  return NO_ERROR;
}

APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout) {
  auto sem = find_sem(state().mutexes, hmtx);
  if (!sem) return ERROR_INVALID_HANDLE;
  TID self = current_tid();
  std::unique_lock<std::mutex> guard(sem->lock);
  // The owner must be caught before the wait, or it would block on itself. Two requests give count
  // 2 and need two releases.
  if (sem->owner == self) {
    if (sem->count >= max_requests) return ERROR_TOO_MANY_SEM_REQUESTS;
    ++sem->count;
    return NO_ERROR;
  }
  ++sem->waiters;
  bool got = wait_for(sem->freed, guard, ulTimeout, [&] { return sem->owner == 0; });
  // Dropped after a timeout too; a leftover waiter would make every later close report busy.
  --sem->waiters;
  if (!got) return ERROR_TIMEOUT;
  // The wait returns with the lock held, so no other thread can take ownership between the test
  // and this line.
  sem->owner = self;
  sem->count = 1;
  return NO_ERROR;
}

APIRET DosReleaseMutexSem(HMTX hmtx) {
  auto sem = find_sem(state().mutexes, hmtx);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(sem->lock);
  // Releasing an unowned semaphore ends here as well.
  if (sem->owner != current_tid()) return ERROR_NOT_OWNER;
  if (--sem->count == 0) {
    sem->owner = 0;
    // Waking one waiter is enough, because only one can become the owner.
    sem->freed.notify_one();
  }
  return NO_ERROR;
}

APIRET DosCloseMutexSem(HMTX hmtx) {
  platform_state& st = state();
  std::lock_guard<std::mutex> table_guard(st.sem_lock);
  auto it = st.mutexes.find(hmtx);
  if (it == st.mutexes.end()) return ERROR_INVALID_HANDLE;
  {
    // The table lock is taken before the record's; other calls let the table lock go first, so the
    // order cannot deadlock. This guard must end before the erase, which may destroy the mutex it
    // holds.
    std::lock_guard<std::mutex> guard(it->second->lock);
    if (it->second->owner != 0 || it->second->waiters != 0) return ERROR_SEM_BUSY;
  }
  st.mutexes.erase(it);
  drop_name(hmtx);
  return NO_ERROR;
}

APIRET DosQueryMutexSem(HMTX hmtx, PID* ppid, TID* ptid, PULONG pulCount) {
  if (!ppid || !ptid || !pulCount) return ERROR_INVALID_PARAMETER;
  auto sem = find_sem(state().mutexes, hmtx);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(sem->lock);
  *ppid = sem->owner ? 1 : 0;
  *ptid = sem->owner;
  *pulCount = sem->count;
  return NO_ERROR;
}

// ---------------------------------------------------------------------------
// Event semaphores

APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState) {
  if (!phev || (flAttr & ~static_cast<ULONG>(DC_SEM_SHARED))) return ERROR_INVALID_PARAMETER;
  auto sem = std::make_shared<event_sem>();
  if (fState) {
    sem->posted = true;
    sem->post_count = 1;
  }
  HEV handle = 0;
  if (APIRET rc = add_sem(state().events, pszName, handle, sem)) return rc;
  *phev = handle;
  return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
  auto sem = find_sem(state().events, hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(sem->lock);
  if (sem->post_count >= max_posts) return ERROR_TOO_MANY_POSTS;
  // Counted even when already posted: three posts return NO_ERROR, then ERROR_ALREADY_POSTED
  // twice, and the next reset reports 3.
  ++sem->post_count;
  if (sem->posted) return ERROR_ALREADY_POSTED;
  sem->posted = true;
  // The event stays posted until a reset, so one post can let every waiter through.
  sem->posted_cv.notify_all();
  return NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, PULONG pulPostCt) {
  if (!pulPostCt) return ERROR_INVALID_PARAMETER;
  auto sem = find_sem(state().events, hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(sem->lock);
  *pulPostCt = sem->post_count;
  if (!sem->posted) return ERROR_ALREADY_RESET;
  sem->posted = false;
  sem->post_count = 0;
  return NO_ERROR;
}

APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout) {
  auto sem = find_sem(state().events, hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::unique_lock<std::mutex> guard(sem->lock);
  ++sem->waiters;
  bool got = wait_for(sem->posted_cv, guard, ulTimeout, [&] { return sem->posted; });
  --sem->waiters;
  return got ? NO_ERROR : ERROR_TIMEOUT;
}

APIRET DosQueryEventSem(HEV hev, PULONG pulPostCt) {
  if (!pulPostCt) return ERROR_INVALID_PARAMETER;
  auto sem = find_sem(state().events, hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(sem->lock);
  *pulPostCt = sem->post_count;
  return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
  platform_state& st = state();
  std::lock_guard<std::mutex> table_guard(st.sem_lock);
  auto it = st.events.find(hev);
  if (it == st.events.end()) return ERROR_INVALID_HANDLE;
  {
    std::lock_guard<std::mutex> guard(it->second->lock);
    // Only waiters block the close; a posted event can be closed.
    if (it->second->waiters != 0) return ERROR_SEM_BUSY;
  }
  st.events.erase(it);
  drop_name(hev);
  return NO_ERROR;
}
