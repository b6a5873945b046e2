// Toolkit services: mutex and event semaphores, and threads that take part
// in Presentation Manager with a queue of their own.
#include <new>

#include <os2crt.h>

#include "toolkit/toolkit.h"

HMTX zt_mutex_new() {
  HMTX mutex = 0;
  if (DosCreateMutexSem(nullptr, &mutex, 0, FALSE) != 0) return 0;
  return mutex;
}

ULONG zt_mutex_lock(HMTX mutex) { return DosRequestMutexSem(mutex, SEM_INDEFINITE_WAIT); }

ULONG zt_mutex_unlock(HMTX mutex) { return DosReleaseMutexSem(mutex); }

HEV zt_event_new() {
  HEV event = 0;
  if (DosCreateEventSem(nullptr, &event, 0, FALSE) != 0) return 0;
  return event;
}

int zt_event_reset(HEV event) {
  ULONG posts = 0;
  return DosResetEventSem(event, &posts) == 0 ? 1 : 0;
}

int zt_event_post(HEV event) { return DosPostEventSem(event) == 0 ? 1 : 0; }

int zt_event_close(HEV event) { return DosCloseEventSem(event) == 0 ? 1 : 0; }

int zt_thread_new(zt_thread_function function, void* argument, ULONG stack_size) {
  // The record lives on the heap because the new thread may read it after this call has returned.
  auto* start = new (std::nothrow) zt_thread_start{function, argument};
  if (!start) return -1;
  int tid = crt::beginthread(zt_thread_entry, unsigned(stack_size), start);
  // No thread started, so zt_thread_entry will never release the record and it is released here.
  if (tid == -1) {
    delete start;
    return -1;
  }
  return tid;
}

void zt_thread_entry(void* start) {
  auto* record = static_cast<zt_thread_start*>(start);
  HAB hab = WinInitialize(0);
  // The queue has to exist before the function runs, so that the function can create windows and
  // handle messages.
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  if (record->function) record->function(record->argument);
  // Reached only when the function returns: one that ends its thread itself skips this release and
  // the PM clean-up below. Its result is dropped.
  delete record;
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

ULONG zt_thread_id() {
  PTIB tib = nullptr;
  // 0 can stand for failure because thread ids start at 1.
  if (DosGetInfoBlocks(&tib, nullptr) != 0 || !tib || !tib->tib_ptib2) return 0;
  return tib->tib_ptib2->tib2_ultid;
}
