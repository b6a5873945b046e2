// Anchor blocks, message queues and message delivery across threads.
//
// A window belongs to the thread that created it (its queue). A send to a
// window of the calling thread is a direct call; to another thread's
// window it is queued as a send_record on the owner's queue and the
// sender waits, serving sends made to itself meanwhile. Posted messages
// and input are taken by WinGetMsg / WinPeekMsg of the owner thread.
#include <atomic>
#include "ws_internal.h"

#include <atomic>

namespace pm {

namespace {

thread_local HAB tls_hab = 0;
thread_local int tls_in_send = 0;

// Removes a matching posted message; first = last = 0 matches all.
bool matches(const QMSG& m, HWND filter, ULONG first, ULONG last) {
  if (filter && m.hwnd != filter) return false;
  if (first == 0 && last == 0) return true;
  if (first <= last) return m.msg >= first && m.msg <= last;
  return m.msg >= first || m.msg <= last;
}

// The calling thread's own queue counts as idle when nothing waits in it:
// the caller is asking, so it is not busy with a message of its own. A
// thread blocked for messages is idle even while it serves a send (a
// modal loop, such as a message box's, inside a message sent to it).
bool queue_idle_locked(const queue& q) {
  bool own = current_queue().get() == &q;
  return q.posted.empty() && q.sends.empty() && q.invalid.empty() &&
         (q.waiting || (q.serving == 0 && (own || !q.retrieved)));
}

// Looks for the next message of q without waiting. true with *out set.
bool next_message_locked(queue* q, QMSG* out, HWND filter, ULONG first, ULONG last, bool remove,
                         std::unique_lock<std::mutex>& lk) {
  for (;;) {
    if (!q->sends.empty()) {
      serve_one(q, lk);
      continue;
    }
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (matches(*it, filter, first, last)) {
        *out = *it;
        if (remove) q->posted.erase(it);
        return true;
      }
    }
    bool wants_input = matches(QMSG{0, WM_MOUSEMOVE, nullptr, nullptr, 0, {}, 0}, 0, first, last) ||
                       matches(QMSG{0, WM_CHAR, nullptr, nullptr, 0, {}, 0}, 0, first, last);
    if (remove && wants_input && take_input_locked(q, out, filter, lk)) return true;
    if (!q->sends.empty()) continue;
    if (matches(QMSG{0, WM_PAINT, nullptr, nullptr, 0, {}, 0}, 0, first, last)) {
      for (auto it = q->invalid.begin(); it != q->invalid.end();) {
        HWND h = *it;
        window* w = find(h);
        if (!w || !showing(w)) {
          it = q->invalid.erase(it);  // gone or hidden: nothing to paint
          continue;
        }
        if (filter && filter != h) {
          ++it;
          continue;
        }
        if (remove) q->invalid.erase(it);
        *out = QMSG{h, WM_PAINT, nullptr, nullptr, now_ms(), ws().pointer, 0};
        return true;
      }
    }
    if (matches(QMSG{0, WM_TIMER, nullptr, nullptr, 0, {}, 0}, 0, first, last)) {
      auto t = std::chrono::steady_clock::now();
      for (auto& tm : q->timers) {
        if (tm.due <= t && (!filter || filter == tm.hwnd)) {
          if (remove) tm.due = t + std::chrono::milliseconds(tm.interval_ms);
          *out = QMSG{tm.hwnd, WM_TIMER, MPFROMLONG(tm.id), nullptr, now_ms(), ws().pointer, 0};
          return true;
        }
      }
    }
    return false;
  }
}

std::atomic<bool> some_thread_waited{false};

void wait_locked(queue* q, std::unique_lock<std::mutex>& lk) {
  some_thread_waited.store(true);
  q->waiting = true;
  q->retrieved = false;
  ws().idle_cv.notify_all();
  if (q->timers.empty()) {
    q->cv.wait(lk);
  } else {
    auto due = q->timers.front().due;
    for (auto& t : q->timers) due = std::min(due, t.due);
    q->cv.wait_until(lk, due);
  }
  q->waiting = false;
}

}  // namespace

ULONG now_ms() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return ULONG(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

void serve_one(queue* q, std::unique_lock<std::mutex>& lk) {
  send_record* r = q->sends.front();
  q->sends.pop_front();
  q->serving++;
  lk.unlock();
  ++tls_in_send;
  MRESULT result = nullptr;
  if (r->fn) {
    (*r->fn)();
  } else {
    result = call_proc(r->hwnd, r->msg, r->mp1, r->mp2);
  }
  --tls_in_send;
  lk.lock();
  r->result = result;
  r->done = true;
  q->serving--;
  r->wake->notify_all();
  ws().idle_cv.notify_all();
}

// Carries a message or a function to the thread of the window's queue and
// waits for it there.
static MRESULT send_across(const std::shared_ptr<queue>& target, send_record& rec, std::unique_lock<std::mutex>& lk) {
  std::shared_ptr<queue> self = current_queue();
  std::condition_variable local;
  rec.wake = self ? &self->cv : &local;
  target->sends.push_back(&rec);
  target->cv.notify_all();
  while (!rec.done) {
    if (!target->alive) {
      for (auto it = target->sends.begin(); it != target->sends.end(); ++it) {
        if (*it == &rec) {
          target->sends.erase(it);
          break;
        }
      }
      if (!rec.done) return nullptr;
    }
    if (self && !self->sends.empty()) {
      serve_one(self.get(), lk);
      continue;
    }
    rec.wake->wait(lk);
  }
  return rec.result;
}

bool run_on_owner(HWND hwnd, const std::function<void()>& fn) {
  std::unique_lock<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  // The desktop and the object window belong to no thread: nothing can
  // be run on their owner (running fn here would come back for ever).
  if (!w || !w->q) {
    set_error(PMERR_INVALID_HWND);
    return false;
  }
  std::shared_ptr<queue> target = w->q;
  if (target == current_queue()) {
    lk.unlock();
    fn();
    return true;
  }
  if (!target->alive) {
    set_error(PMERR_INVALID_HWND);
    return false;
  }
  send_record rec;
  rec.hwnd = w->hwnd;
  rec.fn = &fn;
  send_across(target, rec, lk);
  return rec.done;
}

bool all_idle() {
  std::lock_guard<std::mutex> lk(ws().lock);
  if (!ws().input.empty()) return false;
  for (auto& [h, q] : ws().queues) {
    if (!queue_idle_locked(*q)) return false;
  }
  return true;
}

bool loop_started() { return some_thread_waited.load(); }

bool thread_busy() {
  std::lock_guard<std::mutex> lk(ws().lock);
  if (ws().queues.empty()) return false;
  if (!some_thread_waited.load()) return true;
  for (auto& [h, q] : ws().queues) {
    if (q->retrieved && !q->waiting) return true;
  }
  return false;
}

bool wait_loop_started(int timeout_ms) {
  std::unique_lock<std::mutex> lk(ws().lock);  // set under it, then idle_cv notified
  return ws().idle_cv.wait_for(lk, std::chrono::milliseconds(timeout_ms), [] { return some_thread_waited.load(); });
}

bool timers_running() {
  std::lock_guard<std::mutex> lk(ws().lock);
  for (auto& [h, q] : ws().queues) {
    if (!q->timers.empty()) return true;
  }
  return false;
}

bool wait_idle(int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock<std::mutex> lk(ws().lock);
  // Idle must hold twice in a row a moment apart: a thread may be between
  // taking a message and handing work to another one.
  int stable = 0;
  for (;;) {
    bool idle = ws().input.empty();
    for (auto& [h, q] : ws().queues) {
      if (!queue_idle_locked(*q)) idle = false;
    }
    stable = idle ? stable + 1 : 0;
    if (stable >= 2) return true;
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    // Busy: until a queue goes idle (each one notifies idle_cv as it does).
    ws().idle_cv.wait_until(lk, idle ? std::min(until, now + std::chrono::milliseconds(2)) : until);
  }
}

}  // namespace pm

using namespace pm;

// The display, transcript and simulated user of a program on the platform's
// main (weak: absent in programs without a session).
void os2_session_start() __attribute__((weak));

HAB WinInitialize(ULONG) {
  // The session starts with the program's first use of PM, so that a run
  // that never opens a window (an unattended install) needs no display.
  static std::atomic<bool> session_started{false};
  if (os2_session_start && !session_started.exchange(true)) os2_session_start();
  if (tls_hab) return tls_hab;
  std::lock_guard<std::mutex> lk(ws().lock);
  tls_hab = ws().next_hab++;
  return tls_hab;
}

BOOL WinTerminate(HAB hab) {
  if (!hab || hab != tls_hab) return FALSE;
  tls_hab = 0;
  return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) {
  if (current_queue()) {
    set_error(PMERR_MSG_QUEUE_ALREADY_EXISTS);
    return 0;
  }
  auto q = std::make_shared<queue>();
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    q->hmq = ws().next_hmq++;
    q->hab = hab;
    ws().queues[q->hmq] = q;
  }
  set_current_queue(q);
  return q->hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
  std::shared_ptr<queue> q = current_queue();
  if (!q || q->hmq != hmq) {
    set_error(PMERR_INVALID_HMQ);
    return FALSE;
  }
  // The thread's windows go first, each tree from its top window.
  for (;;) {
    HWND top = 0;
    {
      std::lock_guard<std::mutex> lk(ws().lock);
      for (auto& [h, w] : ws().windows) {
        if (w->q != q || w->destroying) continue;
        window* p = find(w->parent);
        if (!p || p->q != q) {
          top = h;
          break;
        }
      }
    }
    if (!top) break;
    WinDestroyWindow(top);
  }
  std::unique_lock<std::mutex> lk(ws().lock);
  q->alive = false;
  for (send_record* r : q->sends) {
    r->done = true;
    r->result = nullptr;
    r->wake->notify_all();
  }
  q->sends.clear();
  if (ws().tracking == q) ws().tracking.reset();
  ws().queues.erase(hmq);
  ws().idle_cv.notify_all();
  wake_all_locked();
  set_current_queue(nullptr);
  lk.unlock();
  release_destroyed();
  return TRUE;
}

BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast) {
  release_destroyed();
  std::shared_ptr<queue> q = current_queue();
  if (!q || !pqmsg) {
    set_error(PMERR_NO_MSG_QUEUE);
    return FALSE;
  }
  QMSG m{};
  {
    std::unique_lock<std::mutex> lk(ws().lock);
    HWND filter = 0;
    if (hwndFilter) {
      window* w = find(hwndFilter);
      filter = w ? w->hwnd : hwndFilter;
    }
    while (!next_message_locked(q.get(), &m, filter, msgFilterFirst, msgFilterLast, true, lk)) {
      wait_locked(q.get(), lk);
    }
    q->retrieved = true;
  }
  after_input(m);
  *pqmsg = m;
  return m.msg == WM_QUIT ? FALSE : TRUE;
}

BOOL WinPeekMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast, ULONG fl) {
  release_destroyed();
  std::shared_ptr<queue> q = current_queue();
  if (!q || !pqmsg) {
    set_error(PMERR_NO_MSG_QUEUE);
    return FALSE;
  }
  QMSG m{};
  bool remove = (fl & PM_REMOVE) != 0;
  {
    std::unique_lock<std::mutex> lk(ws().lock);
    HWND filter = 0;
    if (hwndFilter) {
      window* w = find(hwndFilter);
      filter = w ? w->hwnd : hwndFilter;
    }
    if (!next_message_locked(q.get(), &m, filter, msgFilterFirst, msgFilterLast, remove, lk)) {
      q->retrieved = false;
      ws().idle_cv.notify_all();
      return FALSE;
    }
    if (remove) q->retrieved = true;
  }
  if (remove) after_input(m);
  *pqmsg = m;
  return TRUE;
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
  if (!pqmsg || !pqmsg->hwnd) return nullptr;
  input_observer watch = input_watch.load();
  if (!watch || !is_taken_input(*pqmsg)) return WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
  const QMSG m = *pqmsg;
  watch(m, false);
  MRESULT r = WinSendMsg(m.hwnd, m.msg, m.mp1, m.mp2);
  watch(m, true);
  return r;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::lock_guard<std::mutex> lk(ws().lock);
  std::shared_ptr<queue> q;
  HWND target = 0;
  if (!hwnd) {
    q = current_queue();
  } else {
    window* w = find(hwnd);
    if (!w) {
      set_error(PMERR_INVALID_HWND);
      return FALSE;
    }
    q = w->q;
    target = w->hwnd;
  }
  if (!q || !q->alive) {
    set_error(PMERR_NO_MSG_QUEUE);
    return FALSE;
  }
  q->posted.push_back(QMSG{target, msg, mp1, mp2, now_ms(), ws().pointer, 0});
  q->cv.notify_all();
  return TRUE;
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::lock_guard<std::mutex> lk(ws().lock);
  auto it = ws().queues.find(hmq);
  if (it == ws().queues.end()) {
    set_error(PMERR_INVALID_HMQ);
    return FALSE;
  }
  it->second->posted.push_back(QMSG{0, msg, mp1, mp2, now_ms(), ws().pointer, 0});
  it->second->cv.notify_all();
  return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::unique_lock<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return nullptr;
  }
  std::shared_ptr<queue> target = w->q;
  HWND real = w->hwnd;
  if (!target || target == current_queue()) {
    PFNWP proc = w->proc;
    lk.unlock();
    proc_scope in_proc;
    return proc ? proc(real, msg, mp1, mp2) : nullptr;
  }
  if (!target->alive) return nullptr;
  send_record rec;
  rec.hwnd = real;
  rec.msg = msg;
  rec.mp1 = mp1;
  rec.mp2 = mp2;
  return send_across(target, rec, lk);
}

BOOL WinInSendMsg(HAB) { return tls_in_send > 0 ? TRUE : FALSE; }

HMQ WinQueryWindowMsgQueue(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w || !w->q) return 0;
  return w->q->hmq;
}

HAB WinQueryAnchorBlock(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w || !w->q) return 0;
  return w->q->hab;
}

ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w || !w->q) {
    set_error(PMERR_INVALID_HWND);
    return 0;
  }
  auto& ts = w->q->timers;
  auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(dtTimeout);
  for (auto& t : ts) {
    if (t.hwnd == w->hwnd && t.id == idTimer) {
      t.interval_ms = dtTimeout;
      t.due = due;
      return idTimer;
    }
  }
  ts.push_back(timer{w->hwnd, idTimer, dtTimeout, due});
  w->q->cv.notify_all();
  return idTimer;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w || !w->q) return FALSE;
  auto& ts = w->q->timers;
  for (auto it = ts.begin(); it != ts.end(); ++it) {
    if (it->hwnd == w->hwnd && it->id == idTimer) {
      ts.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}
