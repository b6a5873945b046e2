// Focus, activation, capture, the system input queue, pointers, system
// values and rectangle tracking.
//
// Input is synchronous as on PM: pointer and keyboard events wait in one
// system queue and are routed to a window only when they reach its head
// (keyboard: the focus window at that moment; pointer: the capture window,
// else the window that got the button down until it is released, else
// the window under the pointer). The owner thread of that window takes
// the event in WinGetMsg / WinPeekMsg.
#include "ws_internal.h"

namespace pm {

namespace {

// Collects pointer and keyboard events in one list and hands them out strictly from its head. The
// input functions stamp an event and wake the waiting threads; take_input_locked then takes the
// head, drops it, or leaves it and wakes the thread it belongs to, so an untaken event holds back
// those behind it. Focus, capture, the active frame and the tracking thread live in ws() under its
// lock, and a change to them wakes the threads because it can redirect the head. Window procedures
// are called with that lock released. WinTrackRect reads the same list in its own loop and
// receives the events unrouted.
bool is_button_down(ULONG msg) {
  return msg == WM_BUTTON1DOWN || msg == WM_BUTTON2DOWN || msg == WM_BUTTON3DOWN || msg == WM_BUTTON1DBLCLK ||
         msg == WM_BUTTON2DBLCLK || msg == WM_BUTTON3DBLCLK;
}
bool is_button_up(ULONG msg) { return msg == WM_BUTTON1UP || msg == WM_BUTTON2UP || msg == WM_BUTTON3UP; }

// The window or one of its ancestors is disabled: it takes no keyboard
// input and cannot get the focus.
bool disabled_locked(window* w) {
  // The walk stops at the desktop or object window. A null window ends it at once and counts as
  // not disabled.
  for (; w && w->hwnd != HWND_DESKTOP_WINDOW && w->hwnd != HWND_OBJECT_WINDOW; w = find(w->parent)) {
    if (w->style & WS_DISABLED) return true;
  }
  return false;
}

// Target window of an event now, 0 for none.
HWND route_locked(const input_event& e) {
  state_t& s = ws();
  // Keys ignore the capture. With no focus, or a disabled focus window, the result is 0 and the
  // key is dropped.
  if (e.msg == WM_CHAR) return disabled_locked(find(s.focus)) ? 0 : s.focus;
  if (s.capture) return s.capture;
  if (s.button_window) return s.button_window;
  return window_at_locked(e.ptl.x, e.ptl.y, e.transparent);
}

void post_locked(window* w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Quietly does nothing for a missing window or a dead queue, so callers may pass the result of
  // find directly.
  if (!w || !w->q || !w->q->alive) return;
  w->q->posted.push_back(QMSG{w->hwnd, msg, mp1, mp2, now_ms(), ws().pointer, 0});
  w->q->cv.notify_all();
}

// Pointer enter and leave as the pointer crosses windows.
void update_hover_locked(HWND under) {
  state_t& s = ws();
  if (under == s.hover) return;
  HWND old = s.hover;
  // Updated before posting, so a repeated call for the same window returns early. Where there was
  // no previous window, find gives null and that message is skipped.
  s.hover = under;
  post_locked(find(old), WM_MOUSELEAVE, MPFROMHWND(old), MPFROMHWND(under));
  post_locked(find(under), WM_MOUSEENTER, MPFROMHWND(under), MPFROMHWND(old));
}

void push_input(ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::lock_guard<std::mutex> lk(ws().lock);
  state_t& s = ws();
  input_event e;
  e.msg = msg;
  // The position is fixed when the event is queued; later pointer movement does not change where a
  // press lands.
  e.ptl = s.pointer;
  e.mp1 = mp1;
  e.mp2 = mp2;
  e.time = now_ms();
  // Lets take_input_locked recognize the same event after it has released the lock.
  e.seq = s.next_input_seq++;
  // An event that nothing would take is dropped at once; behind other
  // events it is routed when its turn comes.
  if (!s.tracking && s.input.empty() && !route_locked(e)) return;
  s.input.push_back(e);
  wake_all_locked();
}

HWND frame_of_locked(HWND hwnd) { return top_level(hwnd); }

void raise_locked(HWND frame) {
  window* f = find(frame);
  window* d = find(HWND_DESKTOP_WINDOW);
  // Only direct children of the desktop are raised. The front of the child list is the top, and
  // the old entry is removed first so that the frame is listed once.
  if (!f || !d || f->parent != d->hwnd) return;
  auto& c = d->children;
  for (auto it = c.begin(); it != c.end(); ++it) {
    if (*it == frame) {
      c.erase(it);
      break;
    }
  }
  c.insert(c.begin(), frame);
}

}  // namespace

std::atomic<input_observer> input_watch{nullptr};

namespace {
// Per thread, so threads taking input at the same time do not overwrite one another's record.
thread_local QMSG last_taken_input{};
}  // namespace

bool is_taken_input(const QMSG& m) {
  const QMSG& t = last_taken_input;
  // Including the time tells the input event apart from a similar message posted by a program. A
  // zero hwnd never matches, which rules out the initial value.
  return m.hwnd && m.hwnd == t.hwnd && m.msg == t.msg && m.mp1 == t.mp1 && m.mp2 == t.mp2 && m.time == t.time;
}

void set_input_observer(input_observer fn) { input_watch.store(fn); }

// Called and left with lk locked, but it is released around WM_HITTEST, so callers must not rely
// on shared state staying the same across the call. False means that there is nothing for this
// queue now: the list is empty, the head is another thread's, or the filter excludes it.
bool take_input_locked(queue* q, QMSG* out, HWND filter, std::unique_lock<std::mutex>& lk) {
  state_t& s = ws();
  while (!s.input.empty()) {
    input_event& e = s.input.front();
    if (s.tracking) {
      // During tracking the whole input goes to one queue, with no target window and in desktop
      // coordinates.
      if (s.tracking.get() != q) {
        s.tracking->cv.notify_all();
        return false;
      }
      // Copied because e refers to the element that is about to be removed.
      input_event t = e;
      s.input.pop_front();
      s.input_pointer = t.ptl;
      *out = QMSG{0, t.msg, t.mp1, t.mp2, t.time, t.ptl, 0};
      wake_all_locked();
      return true;
    }
    bool pointer = e.msg != WM_CHAR;
    // Only targets found by position are asked for a hit test; a capture window or the one holding
    // the button gets the event directly.
    bool by_position = pointer && !s.capture && !s.button_window;
    HWND target = by_position ? window_at_locked(e.ptl.x, e.ptl.y, e.transparent) : route_locked(e);
    window* tw = find(target);
    // Nobody can take this event, so it is removed and the next one is tried; left in place it
    // would block the list.
    if (!tw || !tw->q || !tw->q->alive || tw->destroying) {
      s.input.pop_front();
      wake_all_locked();
      continue;
    }
    if (tw->q.get() != q) {
      // The event stays at the head for its owner. Skipping to a later one would break the order
      // of input.
      tw->q->cv.notify_all();
      return false;
    }
    // Once a window has accepted the event, verified keeps the next pass of the loop from asking
    // it again.
    if (by_position && e.verified != tw->hwnd) {
      // WM_HITTEST on the window's own thread: a transparent window lets
      // the pointer through to what lies below it.
      uint64_t seq = e.seq;
      POINTL o = desktop_origin(tw);
      // Converted from desktop to window coordinates: pointer (130, 90) and origin (100, 50) give
      // (30, 40).
      MPARAM at = MPFROM2SHORT(SHORT(e.ptl.x - o.x), SHORT(e.ptl.y - o.y));
      PFNWP proc = tw->proc;
      // The procedure may call functions that take this non-recursive mutex. Afterwards e and tw
      // may no longer be valid, so the code below goes back to the list.
      lk.unlock();
      LONG hit = HT_NORMAL;
      {
        proc_scope in_proc;
        if (proc) hit = LONG(LONGFROMMR(proc(target, WM_HITTEST, at, MPFROM2SHORT(0, 0))));
      }
      lk.lock();
      // If the head was removed while the lock was free, the answer belongs to an event that is
      // gone and the loop starts over.
      if (s.input.empty() || s.input.front().seq != seq) continue;
      input_event& again = s.input.front();
      if (hit == HT_TRANSPARENT) {
        // The next pass searches again without this window, so the one beneath it is found.
        again.transparent.push_back(target);
      } else if (hit == HT_ERROR || hit == HT_DISCARD) {
        s.input.pop_front();
        wake_all_locked();
      } else {
        again.verified = target;
      }
      continue;
    }
    // The event stays queued for a call whose filter admits it.
    if (filter && filter != tw->hwnd) return false;
    input_event taken = e;
    s.input.pop_front();
    // The position of the event last taken, which can lag behind the live pointer; WinTrackRect
    // measures its travel from here.
    s.input_pointer = taken.ptl;
    MPARAM mp1 = taken.mp1, mp2 = taken.mp2;
    if (pointer && taken.msg != WM_VSCROLL) {  // the wheel's scroll command goes as it is
      POINTL o = desktop_origin(tw);
      mp1 = MPFROM2SHORT(SHORT(taken.ptl.x - o.x), SHORT(taken.ptl.y - o.y));
      mp2 = MPFROM2SHORT(HT_NORMAL, 0);
      // The window that got the first press keeps the pointer until a release is taken; further
      // presses do not move it.
      if (is_button_down(taken.msg) && !s.button_window) s.button_window = tw->hwnd;
      if (is_button_up(taken.msg)) s.button_window = 0;
      // No enter or leave messages arise while a capture or a held button directs the input.
      if (by_position) update_hover_locked(tw->hwnd);
    }
    *out = QMSG{tw->hwnd, taken.msg, mp1, mp2, taken.time, taken.ptl, 0};
    last_taken_input = *out;
    wake_all_locked();
    return true;
  }
  return false;
}

void after_input(const QMSG& m) {
  if (!is_button_down(m.msg) || !m.hwnd) return;
  HWND frame = 0;
  {
    // WinSetActiveWindow locks the same mutex, so the block must end before it is called.
    std::lock_guard<std::mutex> lk(ws().lock);
    frame = frame_of_locked(m.hwnd);
    if (!frame || frame == ws().active) return;
  }
  WinSetActiveWindow(HWND_DESKTOP, frame);
}

void input_mouse_move(LONG x, LONG y) {
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    // Stored before push_input, which stamps the event with this position and takes the lock
    // itself.
    ws().pointer = POINTL{x, y};
  }
  push_input(WM_MOUSEMOVE, nullptr, nullptr);
}

void input_mouse_button(int button, bool down) {
  if (button < 1 || button > 3) return;
  // Each button has three consecutive messages: down, up, double click. Button 2 gives
  // WM_BUTTON1DOWN + 3, which is WM_BUTTON2DOWN, and one more is its release.
  ULONG base = WM_BUTTON1DOWN + ULONG(button - 1) * 3;
  push_input(down ? base : base + 1, nullptr, nullptr);
}

void input_mouse_double_click(int button) {
  if (button < 1 || button > 3) return;
  ULONG base = WM_BUTTON1DOWN + ULONG(button - 1) * 3;
  // The double click message stands in for the second press, so the sequence is down, up, double
  // click, up.
  push_input(base, nullptr, nullptr);
  push_input(base + 1, nullptr, nullptr);
  push_input(base + 2, nullptr, nullptr);
  push_input(base + 1, nullptr, nullptr);
}

void input_mouse_wheel(int notches) {
  constexpr int kLinesPerNotch = 3;
  USHORT command = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
  // Every notch becomes three single-line commands: -2 queues six SB_LINEDOWN events, and 0 queues
  // none.
  for (int i = 0; i < kLinesPerNotch * std::abs(notches); ++i)
    push_input(WM_VSCROLL, nullptr, MPFROM2SHORT(0, command));
}

void input_mouse_press(int button, bool down, ULONG time_ms) {
  if (button < 1 || button > 3) return;
  // Guards the press history below; it is separate from the window lock, which is already released
  // when this one is taken.
  static std::mutex lock;
  static int last_button = 0;
  static ULONG last_time = 0;
  static POINTL last_at{};
  POINTL at;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    at = ws().pointer;
  }
  ULONG base = WM_BUTTON1DOWN + ULONG(button - 1) * 3;
  if (!down) {
    push_input(base + 1, nullptr, nullptr);
    return;
  }
  bool twice = false;
  {
    std::lock_guard<std::mutex> lk(lock);
    // Same button, at most 500 ms later and at most 4 pixels away in each direction: a second
    // press after 300 ms and 3 pixels to the side counts, one after 600 ms does not.
    twice = last_button == button && time_ms - last_time <= ULONG(WinQuerySysValue(0, SV_DBLCLKTIME)) &&
            std::abs(at.x - last_at.x) <= WinQuerySysValue(0, SV_CXDBLCLK) &&
            std::abs(at.y - last_at.y) <= WinQuerySysValue(0, SV_CYDBLCLK);
    last_button = twice ? 0 : button;  // a third click starts again
    last_time = time_ms;
    last_at = at;
  }
  push_input(twice ? base + 2 : base, nullptr, nullptr);
}

void input_char(USHORT flags, USHORT chr, USHORT vkey, UCHAR scan) {
  // Packs the flags in the low half, a repeat count of 1 in the third byte and the scan code in
  // the top byte: flags 0 with scan 0x1C give 0x1C010000.
  ULONG mp1 = ULONG(flags) | (1u << 16) | (ULONG(scan) << 24);
  push_input(WM_CHAR, MPFROMLONG(mp1), MPFROM2SHORT(chr, vkey));
}

HPOINTER current_pointer() {
  std::lock_guard<std::mutex> lk(ws().lock);
  return ws().pointer_shape;
}

}  // namespace pm

using namespace pm;

// ---------------------------------------------------------------------------
// Focus and activation

BOOL WinSetFocus(HWND, HWND hwndSetFocus) {
  HWND target = 0, old = 0, old_frame = 0, new_frame = 0;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    state_t& s = ws();
    // Zero or the desktop leaves target at 0, which clears both the focus and the active frame.
    if (hwndSetFocus && hwndSetFocus != HWND_DESKTOP) {
      window* w = find(hwndSetFocus);
      if (!w || w->destroying) {
        set_error(PMERR_INVALID_HWND);
        return FALSE;
      }
      if (disabled_locked(w)) return FALSE;
      target = w->hwnd;
    }
    old = s.focus;
    if (old == target) return TRUE;
    old_frame = s.active;
    new_frame = target ? frame_of_locked(target) : 0;
    s.focus = target;
    // Remembered so that WinSetActiveWindow can bring the focus back here later.
    if (window* nf = find(new_frame)) nf->last_focus = target;
    if (new_frame) {
      s.active = new_frame;
      raise_locked(new_frame);
    } else if (!target) {
      s.active = 0;
    } else {
      new_frame = old_frame;  // a window outside any frame: the active frame stays
    }
    if (window* a = find(old_frame)) invalidate_locked(a, true);
    if (window* b = find(new_frame)) invalidate_locked(b, true);
    changed_locked();
    // A key waiting at the head may now belong to a different thread.
    wake_all_locked();
  }
  // The messages go out after the state has changed and the lock is free, so a handler that
  // queries the focus sees the new one. The loser hears first, then the frames if the active one
  // changed, then the new focus window.
  if (old) WinSendMsg(old, WM_SETFOCUS, MPFROMHWND(target), MPFROMLONG(FALSE));
  if (old_frame != new_frame) {
    if (old_frame) WinSendMsg(old_frame, WM_ACTIVATE, MPFROMLONG(FALSE), MPFROMHWND(old_frame));
    if (new_frame) WinSendMsg(new_frame, WM_ACTIVATE, MPFROMLONG(TRUE), MPFROMHWND(new_frame));
  }
  if (target) WinSendMsg(target, WM_SETFOCUS, MPFROMHWND(old), MPFROMLONG(TRUE));
  return TRUE;
}

HWND WinQueryFocus(HWND) {
  std::lock_guard<std::mutex> lk(ws().lock);
  return ws().focus;
}

BOOL WinSetActiveWindow(HWND, HWND hwnd) {
  HWND frame = 0, target = 0;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(hwnd);
    if (!w) {
      set_error(PMERR_INVALID_HWND);
      return FALSE;
    }
    frame = frame_of_locked(w->hwnd);
    if (!frame) return FALSE;
    // The focus already inside the frame stays where it is; otherwise it
    // returns to where it was when the frame was last active.
    if (ws().active == frame && frame_of_locked(ws().focus) == frame) return TRUE;
    window* f = find(frame);
    // The old focus window may be gone, being destroyed, or moved to another frame; in those cases
    // the frame itself gets the focus.
    if (f->last_focus && find(f->last_focus) && frame_of_locked(f->last_focus) == frame &&
        !find(f->last_focus)->destroying)
      target = f->last_focus;
  }
  return WinSetFocus(HWND_DESKTOP, target ? target : frame);
}

HWND WinQueryActiveWindow(HWND) {
  std::lock_guard<std::mutex> lk(ws().lock);
  return ws().active;
}

BOOL WinSetCapture(HWND, HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  if (!hwnd || hwnd == HWND_DESKTOP) {
    ws().capture = 0;
    wake_all_locked();
    return TRUE;
  }
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return FALSE;
  }
  ws().capture = w->hwnd;
  // Waiting threads look at the head again, since the capture changes who should take it.
  wake_all_locked();
  return TRUE;
}

HWND WinQueryCapture(HWND) {
  std::lock_guard<std::mutex> lk(ws().lock);
  return ws().capture;
}

// ---------------------------------------------------------------------------
// System values

LONG WinQuerySysValue(HWND, LONG iSysValue) {
  switch (iSysValue) {
    case SV_SWAPBUTTON:
      return 0;
    case SV_DBLCLKTIME:
      // Together with the distance of 4 below, this is the limit input_mouse_press uses for a
      // double click.
      return 500;
    case SV_CXDBLCLK:
    case SV_CYDBLCLK:
      return 4;
    case SV_CXSIZEBORDER:
    case SV_CYSIZEBORDER:
      return FRAME_CXSIZEBORDER;
    case SV_CURSORRATE:
      return 500;
    case SV_CXSCREEN:
    case SV_CXFULLSCREEN:
      return screen_cx();
    case SV_CYSCREEN:
      return screen_cy();
    case SV_CYFULLSCREEN:
      return screen_cy() - FRAME_CYTITLEBAR;
    case SV_CXVSCROLL:
    case SV_CYHSCROLL:
      return 16;
    case SV_CXBORDER:
    case SV_CYBORDER:
      return FRAME_CXBORDER;
    case SV_CXDLGFRAME:
    case SV_CYDLGFRAME:
      return FRAME_CXDLGBORDER;
    case SV_CYTITLEBAR:
    case SV_CXMINMAXBUTTON:
    case SV_CYMINMAXBUTTON:
      return FRAME_CYTITLEBAR;
    case SV_CYMENU:
      return 20;
    case SV_CXICON:
    case SV_CYICON:
    case SV_CXPOINTER:
    case SV_CYPOINTER:
      return 40;
    case SV_CMOUSEBUTTONS:
      return 3;
    case SV_MOUSEPRESENT:
      return 1;
    default:
      // Values not listed also read as 0, so a caller cannot tell them from a real 0 such as
      // SV_SWAPBUTTON's.
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Pointer

BOOL WinSetPointer(HWND, HPOINTER hptrNew) {
  std::lock_guard<std::mutex> lk(ws().lock);
  // The default WM_MOUSEMOVE handling sets the pointer on each move, so an unchanged shape is not
  // reported as a change.
  if (ws().pointer_shape != hptrNew) {
    ws().pointer_shape = hptrNew;
    changed_locked();
  }
  return TRUE;
}

HPOINTER WinQueryPointer(HWND) { return current_pointer(); }

BOOL WinQueryPointerPos(HWND, PPOINTL pptl) {
  if (!pptl) return FALSE;
  std::lock_guard<std::mutex> lk(ws().lock);
  *pptl = ws().pointer;
  return TRUE;
}

BOOL WinSetPointerPos(HWND, LONG x, LONG y) {
  // Takes the same path as real movement, so a WM_MOUSEMOVE is queued as well.
  input_mouse_move(x, y);
  return TRUE;
}

BOOL WinAlarm(HWND, ULONG) { return TRUE; }

// ---------------------------------------------------------------------------
// Tracking

namespace {

// Moves the tracked edges (all four for TF_MOVE) by the pointer's travel,
// keeps the size between the minimum and maximum, and the rectangle inside
// the boundary when asked.
void place_track(TRACKINFO* t, const RECTL& start, LONG dx, LONG dy) {
  // Always computed from the starting rectangle, so limits applied on the way do not add up, and
  // moving the pointer back restores the size.
  RECTL r = start;
  ULONG edges = t->fs & TF_MOVE;
  if (edges == TF_MOVE) {
    r = RECTL{start.xLeft + dx, start.yBottom + dy, start.xRight + dx, start.yTop + dy};
  } else {
    LONG minx = t->ptlMinTrackSize.x, miny = t->ptlMinTrackSize.y;
    // A maximum of zero or less means practically no limit.
    LONG maxx = t->ptlMaxTrackSize.x > 0 ? t->ptlMaxTrackSize.x : 1 << 30;
    LONG maxy = t->ptlMaxTrackSize.y > 0 ? t->ptlMaxTrackSize.y : 1 << 30;
    auto clamp = [](LONG v, LONG lo, LONG hi) { return v < lo ? lo : (v > hi ? hi : v); };
    // The opposite edge stays fixed and the size is limited. Dragging the left edge of 100..300 by
    // 180 with a minimum of 50 leaves a width of 20, raised to 50, so the edge stops at 250.
    if (edges & TF_LEFT) r.xLeft = r.xRight - clamp(r.xRight - (start.xLeft + dx), minx, maxx);
    if (edges & TF_RIGHT) r.xRight = r.xLeft + clamp(start.xRight + dx - r.xLeft, minx, maxx);
    if (edges & TF_BOTTOM) r.yBottom = r.yTop - clamp(r.yTop - (start.yBottom + dy), miny, maxy);
    if (edges & TF_TOP) r.yTop = r.yBottom + clamp(start.yTop + dy - r.yBottom, miny, maxy);
  }
  if (t->fs & TF_ALLINBOUNDARY) {
    const RECTL& b = t->rclBoundary;
    bool move = edges == TF_MOVE;
    // A move shifts the whole rectangle, sizing cuts it off: with the boundary at 800, 700..850
    // becomes 650..800 when moved and 700..800 when sized. Left and bottom are checked last, so a
    // moved rectangle larger than the boundary lines up with those edges.
    if (r.xRight > b.xRight) {
      if (move) r.xLeft -= r.xRight - b.xRight;
      r.xRight = b.xRight;
    }
    if (r.xLeft < b.xLeft) {
      if (move) r.xRight += b.xLeft - r.xLeft;
      r.xLeft = b.xLeft;
    }
    if (r.yTop > b.yTop) {
      if (move) r.yBottom -= r.yTop - b.yTop;
      r.yTop = b.yTop;
    }
    if (r.yBottom < b.yBottom) {
      if (move) r.yTop += b.yBottom - r.yBottom;
      r.yBottom = b.yBottom;
    }
  }
  t->rclTrack = r;
}

}  // namespace

BOOL WinTrackRect(HWND hwnd, HPS, PTRACKINFO pti) {
  std::shared_ptr<queue> q = current_queue();
  if (!q || !pti) {
    set_error(PMERR_INVALID_PARAMETERS);
    return FALSE;
  }
  std::unique_lock<std::mutex> lk(ws().lock);
  // One drag at a time for the whole system.
  if (!find(hwnd ? hwnd : HWND_DESKTOP) || ws().tracking) {
    set_error(PMERR_INVALID_HWND);
    return FALSE;
  }
  // From here on take_input_locked gives this queue the raw events.
  ws().tracking = q;
  // The position of the press that started the drag, not the live pointer, which may have moved on
  // already.
  const POINTL start_ptr = ws().input_pointer;
  const RECTL start = pti->rclTrack;
  LONG dx = 0, dy = 0;
  BOOL result = FALSE;
  for (;;) {
    // Messages sent by other threads are still answered during the drag; their senders would
    // otherwise wait until it ends.
    if (!q->sends.empty()) {
      serve_one(q.get(), lk);
      continue;
    }
    if (!ws().tracking) break;  // the queue went away
    QMSG m{};
    if (take_input_locked(q.get(), &m, 0, lk)) {
      if (m.msg == WM_CHAR) {
        USHORT vk = SHORT2FROMMP(m.mp2);
        USHORT chr = SHORT1FROMMP(m.mp2);
        LONG kx = pti->cxKeyboard ? pti->cxKeyboard : 1, ky = pti->cyKeyboard ? pti->cyKeyboard : 1;
        if (vk == VK_ESC || chr == 27) {
          // Undoes the changes place_track has written into the caller's structure.
          pti->rclTrack = start;
          result = FALSE;
          break;
        }
        if (vk == VK_ENTER || vk == VK_NEWLINE || chr == 13) {
          result = TRUE;
          break;
        }
        if (vk == VK_LEFT) dx -= kx;
        if (vk == VK_RIGHT) dx += kx;
        if (vk == VK_UP) dy += ky;
        if (vk == VK_DOWN) dy -= ky;
        place_track(pti, start, dx, dy);
        continue;
      }
      // The travel is taken anew from the pointer, which replaces steps made with the arrow keys.
      dx = m.ptl.x - start_ptr.x;
      dy = m.ptl.y - start_ptr.y;
      // Applied before the release is tested, so the final position counts.
      place_track(pti, start, dx, dy);
      if (is_button_up(m.msg)) {
        result = TRUE;
        break;
      }
      continue;
    }
    q->waiting = true;
    q->retrieved = false;
    ws().idle_cv.notify_all();
    // Waiting gives up the lock; the loop checks everything again after waking, so a wakeup
    // without input does no harm.
    q->cv.wait(lk);
    q->waiting = false;
  }
  // Every way out of the loop passes here; a tracking queue left set would keep swallowing all
  // input. The release that ended the drag skipped normal routing, so button_window is cleared by
  // hand, or later events would still go to the pressed window.
  ws().tracking.reset();
  ws().button_window = 0;
  changed_locked();
  wake_all_locked();
  return result;
}
