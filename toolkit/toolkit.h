// The in-house GUI toolkit over Presentation Manager: the zt_ operations
// that the script bridge and the installer's dialogs use.
#pragma once

#include <os2.h>

// ---------------------------------------------------------------------------
// Services: mutex and event semaphores, threads that take part in PM

// Start record of zt_thread_new: allocated there, released by
// zt_thread_entry after the function has returned.
typedef void* (*zt_thread_function)(void* argument);
struct zt_thread_start {
  zt_thread_function function;
  void* argument;
};

// A new unnamed, private, unowned mutex (recursive); 0 on failure.
HMTX zt_mutex_new();
// Waits without time limit; the system's result code.
ULONG zt_mutex_lock(HMTX mutex);
ULONG zt_mutex_unlock(HMTX mutex);

// A new unnamed, private event in the reset state; 0 on failure.
HEV zt_event_new();
// 1 when the call succeeds, else 0 (resetting a reset event, posting a
// posted one, a bad handle).
int zt_event_reset(HEV event);
int zt_event_post(HEV event);
int zt_event_close(HEV event);

// Starts function(argument) on a new thread with its own PM anchor block
// and message queue (zt_thread_entry). The new thread's id, or -1.
int zt_thread_new(zt_thread_function function, void* argument, ULONG stack_size);
// Thread function of zt_thread_new; start is a zt_thread_start record.
void zt_thread_entry(void* start);
// The calling thread's id from its thread information block.
ULONG zt_thread_id();
