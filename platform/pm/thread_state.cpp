// Per-thread state of the window system: the calling thread's message
// queue, its error code, and the records of windows it destroyed.
#include "ws_internal.h"

namespace pm {

namespace {

// The queue, and the records of windows destroyed on this thread, kept
// until no window procedure of the thread is running any more, so that a
// procedure whose window was destroyed under it (through a handler) still
// finds its state. A thread that ends without destroying its queue has it
// destroyed here, with the windows it still owns.
struct thread_slot {
  std::shared_ptr<queue> q;
  int proc_depth = 0;
  std::vector<std::unique_ptr<window>> graveyard;
  ~thread_slot() {
    if (q) WinDestroyMsgQueue(q->hmq);
    proc_depth = 0;
    graveyard.clear();
  }
};
thread_local thread_slot tls_slot;

thread_local ULONG tls_error = 0;

}  // namespace

std::shared_ptr<queue> current_queue() { return tls_slot.q; }
bool is_current_queue(const std::shared_ptr<queue>& q) { return q && q == tls_slot.q; }
void set_current_queue(std::shared_ptr<queue> q) { tls_slot.q = std::move(q); }

proc_scope::proc_scope() { ++tls_slot.proc_depth; }
proc_scope::~proc_scope() { --tls_slot.proc_depth; }

void keep_destroyed(std::vector<std::unique_ptr<window>>& doomed) {
  for (auto& d : doomed) tls_slot.graveyard.push_back(std::move(d));
  doomed.clear();
}

void release_destroyed() {
  if (tls_slot.proc_depth > 0 || tls_slot.graveyard.empty()) return;
  std::vector<std::unique_ptr<window>> gone;
  gone.swap(tls_slot.graveyard);
  gone.clear();  // state release functions run here, without the lock
}

void set_error(ULONG e) { tls_error = e; }
ULONG last_error() { return tls_error; }
void clear_error() { tls_error = 0; }

}  // namespace pm
