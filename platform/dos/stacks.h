// Stacks the platform makes and watches, and the exception handler chains
// that hear when one runs out (exceptions.cpp). Not a public header: only
// platform/dos and platform/crt include it.
#pragma once

#include <os2dos.h>

#include <cstddef>

namespace os2cp {

// The low end of a watched stack, below what the thread may use freely:
//
//   low                                                         high
//   | last guard       | reserve          | the stack proper ...   |
//   | stack_guard_bytes| stack_reserve_bytes                       |
//                                         ^ tib_pstack           ^ tib_pstacklimit
//
// Both are inaccessible until the stack grows into them; a fault there is
// handled on the thread's signal stack (see os2dos.h for what is raised).
inline constexpr std::size_t stack_guard_bytes = 256 * 1024;
inline constexpr std::size_t stack_reserve_bytes = 64 * 1024;
inline constexpr std::size_t stack_watch_bytes = stack_guard_bytes + stack_reserve_bytes;

// Watches the calling thread's stack [low, high), which must be larger than
// stack_watch_bytes: its guard and reserve become inaccessible, the thread
// gets a signal stack if it has none, and its stack is given in its TIB.
// The destructor (on the same thread) makes the stack whole again.
class stack_watch {
 public:
  stack_watch(char* low, char* high);
  ~stack_watch();
  stack_watch(const stack_watch&) = delete;
  stack_watch& operator=(const stack_watch&) = delete;

  char* low;
  char* high;
  char* lent_from;  // the lowest address of the guard and reserve given to the thread
  // Guard pages of DosSetMem, [guarded_low, guarded_high); the highest go first.
  char* guarded_low = nullptr;
  char* guarded_high = nullptr;
  // Pages DosSetMem decommitted, [ended_low, ended_high): the stack's end for now.
  char* ended_low = nullptr;
  char* ended_high = nullptr;

 private:
  void* signal_stack_ = nullptr;  // ours to remove; nullptr when the thread had one
  stack_watch* outer_ = nullptr;
};

// Runs entry(arg) on the calling thread on a new stack of size bytes (and
// the watched bytes below them); entry must not return.
[[noreturn]] void run_on_new_stack(std::size_t size, void (*entry)(void*), void* arg);

// The stack the calling thread may use (tib_pstack, tib_pstacklimit) and
// the head of its exception handler chain (tib_pexchain).
void fill_exception_blocks(TIB& tib);

}  // namespace os2cp
