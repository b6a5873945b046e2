// The window table: handles, classes, creation and destruction, the tree,
// window words, texts and presentation parameters.
//
// Handle policy: every handle is resolved where it enters (find()); a
// handle that names no window makes the call fail with PM's result (0 or
// FALSE) and PMERR_INVALID_HWND, never a crash. The desktop and the object
// window belong to no thread: a call that must run on a window's own
// thread (run_on_owner) fails for them the same way.
#include <algorithm>
#include <cstring>

#include "ws_internal.h"

namespace pm {

namespace {

// Takes the state as a parameter because it runs while ws() is still initialising its static;
// calling ws() or find() from here would re-enter that initialisation. No queue is assigned, as
// the roots belong to no thread.
window* make_root_window(state_t& s, HWND h, PCSZ cls, LONG cx, LONG cy) {
  auto w = std::make_unique<window>();
  w->hwnd = h;
  w->class_name = class_text(cls);
  w->proc = WinDefWindowProc;
  w->style = WS_VISIBLE;
  w->cx = cx;
  w->cy = cy;
  window* raw = w.get();
  s.windows[h] = std::move(w);
  return raw;
}

// Widens a small reservation so that a pointer fits at index 0. With 8-byte pointers, 4 to 7 bytes
// become 8, while 2 stays 2 and 12 stays 12.
size_t words_size(ULONG bytes) {
  if (bytes >= 4 && bytes < sizeof(void*)) return sizeof(void*);
  return bytes;
}

// Removes w from its parent's list and clears the parent; a window without a parent is left as it
// is. The record itself stays in the table, so w can be linked again.
void unlink_locked(window* w) {
  if (window* p = find(w->parent)) {
    auto& c = p->children;
    for (auto it = c.begin(); it != c.end(); ++it) {
      if (*it == w->hwnd) {
        c.erase(it);
        break;
      }
    }
  }
  w->parent = 0;
}

// The front of the list is the top of the z-order. With children A, B and behind = A the result is
// A, w, B; a behind that is not a child of this parent puts w on top. w must not be in another
// list at this point.
void link_locked(window* w, window* parent, HWND behind) {
  w->parent = parent->hwnd;
  auto& c = parent->children;
  if (behind == HWND_BOTTOM) {
    c.push_back(w->hwnd);
    return;
  }
  if (behind != HWND_TOP && behind != 0) {
    for (auto it = c.begin(); it != c.end(); ++it) {
      if (*it == behind) {
        c.insert(it + 1, w->hwnd);
        return;
      }
    }
  }
  c.insert(c.begin(), w->hwnd);
}

// Lists the window before its descendants. WinDestroyWindow relies on this being a full list of
// handles, since it marks and later removes exactly these.
void collect_subtree(window* w, std::vector<HWND>& out) {
  out.push_back(w->hwnd);
  for (HWND c : w->children) {
    if (window* cw = find(c)) collect_subtree(cw, out);
  }
}

// WM_DESTROY to the window, then to its children, top first.
void send_destroy(HWND hwnd) {
  WinSendMsg(hwnd, WM_DESTROY, nullptr, nullptr);
  std::vector<HWND> kids;
  {
    // The child list is copied because the procedures called below may change it, and because no
    // message may be sent while the lock is held. If the window has gone meanwhile, the copy stays
    // empty.
    std::lock_guard<std::mutex> lk(ws().lock);
    if (window* w = find(hwnd)) kids = w->children;
  }
  for (HWND c : kids) send_destroy(c);
}

}  // namespace

// Creates the table with both root windows on the first call and never frees it, so static objects
// may use it before main and during exit. It does not lock; the caller takes ws().lock to use the
// contents.
state_t& ws() {
  static state_t* s = [] {
    auto* st = new state_t;
    make_root_window(*st, HWND_DESKTOP_WINDOW, desktop_class, screen_cx(), screen_cy());
    make_root_window(*st, HWND_OBJECT_WINDOW, object_class, 0, 0);
    return st;
  }();
  return *s;
}

// The caller holds ws().lock, and the pointer is good only while it does, since another thread may
// remove the window afterwards. Windows under destruction are still found; callers that care test
// destroying.
window* find(HWND hwnd) {
  if (hwnd == HWND_DESKTOP) hwnd = HWND_DESKTOP_WINDOW;
  if (hwnd == HWND_OBJECT) hwnd = HWND_OBJECT_WINDOW;
  auto& m = ws().windows;
  auto it = m.find(hwnd);
  if (it == m.end()) return nullptr;
  return it->second.get();
}

// True only if the window and all its ancestors up to the desktop have WS_VISIBLE and none is
// being destroyed. Anything below the object window gives false, because that chain never meets
// the desktop.
bool showing(const window* w) {
  while (w) {
    if (w->hwnd == HWND_DESKTOP_WINDOW) return true;
    if (!(w->style & WS_VISIBLE) || w->destroying) return false;
    w = find(w->parent);
  }
  return false;
}

// Climbs to the ancestor that is a direct child of the desktop, which may be hwnd itself. The
// desktop, the object window and everything below the latter give 0.
HWND top_level(HWND hwnd) {
  window* w = find(hwnd);
  while (w && w->parent && w->parent != HWND_DESKTOP_WINDOW) w = find(w->parent);
  if (!w || w->parent != HWND_DESKTOP_WINDOW) return 0;
  return w->hwnd;
}

// Adds up the offsets along the parent chain: a child at 10,20 in a top-level window at 100,50 has
// its origin at 110,70.
POINTL desktop_origin(const window* w) {
  POINTL p{0, 0};
  while (w && w->hwnd != HWND_DESKTOP_WINDOW) {
    p.x += w->x;
    p.y += w->y;
    w = find(w->parent);
  }
  return p;
}

// Must run under ws().lock: wait_generation tests the counter under that lock, and a notification
// sent between its test and its sleep would otherwise be lost.
void changed_locked() {
  ws().generation.fetch_add(1);
  ws().change_cv.notify_all();
}

void wake_all_locked() {
  for (auto& [h, q] : ws().queues) q->cv.notify_all();
}

// Marks the window for painting only if it has a queue and is showing, and wakes that queue. Null
// is accepted, so the result of find() can be passed directly.
void invalidate_locked(window* w, bool children) {
  if (!w) return;
  if (w->q && showing(w)) {
    w->q->invalid.insert(w->hwnd);
    w->q->cv.notify_all();
  }
  if (children) {
    for (HWND c : w->children) invalidate_locked(find(c), true);
  }
  // The generation moves for a hidden window as well, so hiding one also wakes those who wait for
  // a change.
  changed_locked();
}

// Runs the window's current procedure on the calling thread. An alias such as HWND_DESKTOP is
// replaced by the real handle, so procedures do not see the alias.
MRESULT call_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PFNWP proc = nullptr;
  HWND real = 0;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(hwnd);
    if (!w) {
      set_error(PMERR_INVALID_HWND);
      return nullptr;
    }
    proc = w->proc;
    real = w->hwnd;
  }
  // The lock is already released here. Procedures call back into functions that take it, which
  // would deadlock on a non-recursive mutex.
  proc_scope in_proc;
  return proc ? proc(real, msg, mp1, mp2) : nullptr;
}

// Registers a class with room for at least one pointer in its window words: a request for 2 bytes
// becomes 8 where pointers are 8 bytes. Registering the same name again overwrites the record.
system_class::system_class(PCSZ name, PFNWP proc, ULONG class_style, ULONG window_bytes) {
  std::lock_guard<std::mutex> lk(ws().lock);
  class_record& c = ws().classes[class_text(name)];
  c.proc = proc;
  c.style = class_style;
  c.bytes = window_bytes < sizeof(void*) ? ULONG(sizeof(void*)) : window_bytes;
}

// On success the window takes over st together with the function that releases it; on false st
// remains the caller's. st must not be the pointer already stored, since the old one is released
// after the swap.
bool set_state(HWND hwnd, void* st, state_release release) {
  void* old = nullptr;
  state_release old_release = nullptr;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(hwnd);
    if (!w) return false;
    old = w->state;
    old_release = w->release;
    w->state = st;
    w->release = release;
  }
  // Released outside the lock, so the release function may itself call window functions.
  if (old && old_release) old_release(old);
  return true;
}

// The pointer is only lent: a later set_state releases what it points to.
void* state(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  return w ? w->state : nullptr;
}

// Turns an alias into the real handle and serves as an existence test, with 0 for no such window.
// The answer can be out of date as soon as the lock is released.
HWND resolve(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  return w ? w->hwnd : 0;
}

std::string class_of(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  return w ? w->class_name : std::string();
}

std::string text_of(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  return w ? w->text : std::string();
}

ULONG style_of(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  return w ? w->style : 0;
}

bool owned_by_caller(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  return w && is_current_queue(w->q);
}

// Unlike the position stored in the window, which is relative to the parent, this is in desktop
// coordinates. An unknown handle gives an empty rectangle at 0,0.
RECTL desktop_rect(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) return RECTL{0, 0, 0, 0};
  POINTL o = desktop_origin(w);
  return RECTL{o.x, o.y, o.x + w->cx, o.y + w->cy};
}

namespace {

// Inheritance follows the owner chain, not the parent chain, and the nearest window that has the
// parameter wins. The walk stops after 64 windows. The pointer returned is valid only while the
// caller keeps the lock.
const std::vector<BYTE>* find_param_locked(window* w, ULONG id, bool inherit) {
  int guard = 0;
  while (w && guard++ < 64) {
    auto it = w->pres.find(id);
    if (it != w->pres.end()) return &it->second;
    if (!inherit) break;
    w = find(w->owner);
  }
  return nullptr;
}

}  // namespace

LONG color_param(HWND hwnd, ULONG pp_index, LONG fallback) {
  std::lock_guard<std::mutex> lk(ws().lock);
  const auto* v = find_param_locked(find(hwnd), pp_index, true);
  // A value that is too short yields the fallback at once; the search does not continue with the
  // next owner.
  if (!v || v->size() < 4) return fallback;
  LONG c;
  std::memcpy(&c, v->data(), 4);
  return c;
}

std::string font_param(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  const auto* v = find_param_locked(find(hwnd), PP_FONTNAMESIZE, true);
  if (!v || v->empty()) return default_font();
  std::string s(reinterpret_cast<const char*>(v->data()), v->size());
  // The stored size may include the terminator: the 7 bytes of "8.Helv" with its NUL are cut to 6
  // characters. A value that begins with NUL counts as no font.
  auto nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s.empty() ? default_font() : s;
}

std::string default_font() { return "9.WarpSans"; }

namespace {
std::atomic<window_observer> g_observer{nullptr};
}

void set_window_observer(window_observer fn) { g_observer.store(fn); }

// Reports top-level windows only; for others it returns silently. The text is copied under the
// lock and the observer called after it, so the observer may use the window functions.
void observe(window_event event, HWND hwnd) {
  window_observer fn = g_observer.load();
  if (!fn) return;
  std::string text;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(hwnd);
    if (!w || w->parent != HWND_DESKTOP_WINDOW) return;
    text = w->text;
  }
  fn(event, hwnd, text);
}

}  // namespace pm

using namespace pm;

// ---------------------------------------------------------------------------
// Classes

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData) {
  const std::string name = class_text(pszClassName);
  if (name.empty() || !pfnWndProc) {
    set_error(PMERR_INVALID_PARAMETERS);
    return FALSE;
  }
  std::lock_guard<std::mutex> lk(ws().lock);
  // Registering an existing name changes it for windows created later. Those already there keep
  // the procedure, style and word size copied at their creation.
  class_record& c = ws().classes[name];
  c.proc = pfnWndProc;
  c.style = flStyle;
  c.bytes = cbWindowData;
  return TRUE;
}

BOOL WinQueryClassInfo(HAB, PCSZ pszClassName, PCLASSINFO pClassInfo) {
  if (!pszClassName || !pClassInfo) return FALSE;
  std::lock_guard<std::mutex> lk(ws().lock);
  auto it = ws().classes.find(class_text(pszClassName));
  if (it == ws().classes.end()) return FALSE;
  pClassInfo->flClassStyle = it->second.style;
  pClassInfo->pfnWindowProc = it->second.proc;
  pClassInfo->cbWindowData = it->second.bytes;
  return TRUE;
}

LONG WinQueryClassName(HWND hwnd, LONG cchMax, PCH pch) {
  if (!pch || cchMax <= 0) return 0;
  std::string name = class_of(hwnd);
  if (name.empty()) {
    pch[0] = 0;
    set_error(PMERR_INVALID_HWND);
    return 0;
  }
  // Leaves room for the terminator: with cchMax 4, "Button" is returned as "But" and the result is
  // 3.
  size_t n = std::min(name.size(), size_t(cchMax - 1));
  std::memcpy(pch, name.data(), n);
  pch[n] = 0;
  return LONG(n);
}

// ---------------------------------------------------------------------------
// Creation and destruction

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx, LONG cy,
                     HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData, PVOID pPresParams) {
  // The new window is bound to the calling thread's queue, so a thread without one cannot create
  // windows.
  std::shared_ptr<queue> q = current_queue();
  if (!q) {
    set_error(PMERR_NO_MSG_QUEUE);
    return 0;
  }
  HWND hwnd = 0;
  CREATESTRUCT cs{};
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    state_t& s = ws();
    window* parent = find(hwndParent);
    // Refusing a parent under destruction matters: its subtree has already been listed, and a
    // child added now would be left behind in the table.
    if (!parent || !pszClass || parent->destroying) {
      set_error(PMERR_INVALID_HWND);
      return 0;
    }
    window* owner = hwndOwner ? find(hwndOwner) : nullptr;
    if (hwndOwner && !owner) {
      set_error(PMERR_INVALID_HWND);
      return 0;
    }
    auto cit = s.classes.find(class_text(pszClass));
    if (cit == s.classes.end()) {
      set_error(PMERR_INVALID_PARAMETERS);
      return 0;
    }
    auto w = std::make_unique<window>();
    // Handles come from a rising counter and not from freed ones, so a stale handle does not soon
    // name a new window.
    hwnd = s.next_handle++;
    w->hwnd = hwnd;
    w->class_name = cit->first;
    w->proc = cit->second.proc;
    w->class_style = cit->second.style;
    // The words start out as zero, so a procedure can tell from a null pointer in them that it has
    // not set up its data yet.
    w->words.assign(words_size(cit->second.bytes), 0);
    w->style = flStyle;
    w->id = USHORT(id);
    w->text = pszName ? pszName : "";
    w->owner = owner ? owner->hwnd : 0;
    w->x = x;
    w->y = y;
    w->cx = cx < 0 ? 0 : cx;
    w->cy = cy < 0 ? 0 : cy;
    w->q = q;
    if (pPresParams) {
      // PRESPARAMS: a byte count, then (id, size, value) records.
      const BYTE* p = static_cast<const BYTE*>(pPresParams);
      ULONG total;
      std::memcpy(&total, p, 4);
      // total excludes its own 4 bytes and is capped at 65536. With total 20, end is 24 and a
      // single record with a 12-byte value fills 4 to 24 exactly.
      size_t at = 4, end = 4 + size_t(std::min<ULONG>(total, 65536));
      while (at + 8 <= end) {
        ULONG pid, cb;
        std::memcpy(&pid, p + at, 4);
        std::memcpy(&cb, p + at + 4, 4);
        // A record whose value would run past the end is dropped along with everything after it.
        // If an id occurs twice, the later value replaces the earlier.
        if (at + 8 + cb > end) break;
        w->pres[pid].assign(p + at + 8, p + at + 8 + cb);
        at += 8 + cb;
      }
    }
    window* raw = w.get();
    s.windows[hwnd] = std::move(w);
    // Linked before WM_CREATE goes out, so the procedure can already query its parent and siblings
    // and create children of its own.
    link_locked(raw, parent, hwndInsertBehind);
    // The initialiser is positional, with cy before cx and y before x. The sizes are those stored,
    // with negatives raised to 0.
    cs = CREATESTRUCT{pPresParams,
                      pCtlData,
                      id,
                      hwndInsertBehind,
                      raw->owner,
                      raw->cy,
                      raw->cx,
                      y,
                      x,
                      flStyle,
                      const_cast<PSZ>(pszName),
                      const_cast<PSZ>(pszClass),
                      parent->hwnd};
  }
  // A nonzero answer to WM_CREATE refuses the creation. The window is already in the table and the
  // tree, so it has to go through the normal destruction.
  if (WinSendMsg(hwnd, WM_CREATE, pCtlData, &cs)) {
    WinDestroyWindow(hwnd);
    return 0;
  }
  LONG wcx = 0, wcy = 0;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(hwnd);
    // The procedure ran without the lock and may have destroyed or resized the window, so it is
    // looked up afresh and its current size is read for WM_SIZE.
    if (!w) return 0;
    wcx = w->cx;
    wcy = w->cy;
    invalidate_locked(w, false);
  }
  if (wcx || wcy) WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(0, 0), MPFROM2SHORT(wcx, wcy));
  return hwnd;
}

// Destruction runs in stages: move to the owning thread, mark the subtree, send WM_DESTROY while
// the windows can still be queried, then take them out of the table and clear references to them.
// The lock is dropped between stages because each one calls out.
BOOL WinDestroyWindow(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(hwnd);
    if (!w || w->hwnd == HWND_DESKTOP_WINDOW || w->hwnd == HWND_OBJECT_WINDOW) {
      set_error(PMERR_INVALID_HWND);
      return FALSE;
    }
    // A repeated call, for instance from a WM_DESTROY handler, succeeds without doing anything.
    if (w->destroying) return TRUE;
    hwnd = w->hwnd;
  }
  if (!owned_by_caller(hwnd)) {
    BOOL ok = FALSE;
    // Runs this same function again on the window's thread, where owned_by_caller holds. FALSE
    // from run_on_owner means that the call could not be made there.
    if (!run_on_owner(hwnd, [&] { ok = WinDestroyWindow(hwnd); })) return FALSE;
    return ok;
  }
  // Comes before the window is unlinked, as observe needs the parent to recognise a top-level
  // window and reads its text.
  observe(window_event::destroyed, hwnd);
  std::vector<HWND> subtree;
  bool had_focus = false;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(hwnd);
    // The observer ran without the lock and may have destroyed the window itself, so the state is
    // tested again.
    if (!w || w->destroying) return TRUE;
    collect_subtree(w, subtree);
    // The whole subtree is marked before the first WM_DESTROY. From then on WinIsWindow and
    // WinWindowFromID no longer report these windows, while find() still reaches them for their
    // handlers.
    for (HWND h : subtree) find(h)->destroying = true;
    changed_locked();
  }
  send_destroy(hwnd);
  std::vector<std::unique_ptr<window>> doomed;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    state_t& s = ws();
    std::set<HWND> gone(subtree.begin(), subtree.end());
    if (window* w = find(hwnd)) unlink_locked(w);
    // Uses the list made before the messages went out; a handle that has left the table in the
    // meantime is skipped.
    for (HWND h : subtree) {
      auto it = s.windows.find(h);
      if (it == s.windows.end()) continue;
      // The queue outlives the window, so pending paint requests and timers for the handle have to
      // be removed from it.
      if (auto& wq = it->second->q) {
        wq->invalid.erase(h);
        auto& ts = wq->timers;
        ts.erase(std::remove_if(ts.begin(), ts.end(), [h](const timer& tm) { return tm.hwnd == h; }), ts.end());
      }
      doomed.push_back(std::move(it->second));
      s.windows.erase(it);
    }
    // Surviving windows owned by a removed one become ownerless, so no owner chain leads to a
    // missing window.
    for (auto& [h, w] : s.windows) {
      if (gone.count(w->owner)) w->owner = 0;
    }
    // Focus, activation, capture and the other input targets must not keep naming a removed
    // window. The loss of focus is remembered and dealt with once the lock is released.
    if (gone.count(s.focus)) {
      s.focus = 0;
      had_focus = true;
    }
    if (gone.count(s.active)) s.active = 0;
    if (gone.count(s.capture)) s.capture = 0;
    if (gone.count(s.button_window)) s.button_window = 0;
    if (gone.count(s.hover)) s.hover = 0;
    changed_locked();
    wake_all_locked();
  }
  keep_destroyed(doomed);
  release_destroyed();
  // Runs last: the window has left the desktop's list, so it cannot be picked, and the function
  // takes ws().lock itself.
  if (had_focus) focus_next_top_level(0);
  return TRUE;
}

// Activates the topmost visible top-level window other than leaving, or clears the focus if there
// is none. Pass 0 to exclude nothing.
void pm::focus_next_top_level(HWND leaving) {
  HWND next = 0;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    if (window* d = find(HWND_DESKTOP_WINDOW)) {
      for (HWND c : d->children) {
        window* cw = find(c);
        if (c != leaving && cw && (cw->style & WS_VISIBLE) && !cw->destroying) {
          next = c;
          break;
        }
      }
    }
  }
  if (next) {
    // Called after the lock is released, with only the handle carried over from the search.
    WinSetActiveWindow(HWND_DESKTOP, next);
  } else {
    WinSetFocus(HWND_DESKTOP, 0);
  }
}

BOOL WinIsWindow(HAB, HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  // Says FALSE as soon as destruction begins, although the handle still resolves until the window
  // leaves the table.
  return w && !w->destroying;
}

// Replaces the procedure of this one window, not of its class. The old one is returned so that the
// new procedure can pass messages on to it. A call already in progress finishes in the old
// procedure, as call_proc has fetched it beforehand.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w || !pfnwp) {
    set_error(PMERR_INVALID_HWND);
    return nullptr;
  }
  PFNWP old = w->proc;
  w->proc = pfnwp;
  return old;
}

// ---------------------------------------------------------------------------
// The tree

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return 0;
  }
  // Children are stored from top to bottom, so +1 is the next window down and -1 the next one up.
  // Either end of the list gives 0.
  auto sibling = [&](int delta) -> HWND {
    window* p = find(w->parent);
    if (!p) return 0;
    auto& c = p->children;
    for (size_t i = 0; i < c.size(); ++i) {
      if (c[i] == w->hwnd) {
        long j = long(i) + delta;
        if (j < 0 || j >= long(c.size())) return 0;
        return c[size_t(j)];
      }
    }
    return 0;
  };
  switch (cmd) {
    case QW_NEXT:
      return sibling(1);
    case QW_PREV:
      return sibling(-1);
    case QW_NEXTTOP:
    case QW_PREVTOP: {
      // Among the top-level windows, from the one that holds hwnd.
      window* t = find(top_level(w->hwnd));
      window* d = find(HWND_DESKTOP_WINDOW);
      // For the desktop and anything under the object window there is no top-level window to start
      // from.
      if (!t) return 0;
      auto& c = d->children;
      for (size_t i = 0; i < c.size(); ++i) {
        if (c[i] != t->hwnd) continue;
        long j = long(i) + (cmd == QW_NEXTTOP ? 1 : -1);
        return j < 0 || j >= long(c.size()) ? 0 : c[size_t(j)];
      }
      return 0;
    }
    case QW_TOP:
      return w->children.empty() ? 0 : w->children.front();
    case QW_BOTTOM:
      return w->children.empty() ? 0 : w->children.back();
    case QW_OWNER:
      return w->owner;
    case QW_PARENT:
      return w->parent;
    case QW_FRAMEOWNER: {
      window* o = find(w->owner);
      return o ? o->hwnd : 0;
    }
    default:
      set_error(PMERR_PARAMETER_OUT_OF_RANGE);
      return 0;
  }
}

BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  window* p = find(hwndNewParent);
  if (!w || !p || w->hwnd == HWND_DESKTOP_WINDOW || w->hwnd == HWND_OBJECT_WINDOW) {
    set_error(PMERR_INVALID_HWND);
    return FALSE;
  }
  // A window cannot become its own descendant.
  for (window* a = p; a; a = find(a->parent)) {
    if (a == w) {
      set_error(PMERR_INVALID_PARAMETERS);
      return FALSE;
    }
  }
  // Setting the same parent again succeeds and leaves the z-order alone, whereas a real move puts
  // the window on top of its new siblings.
  if (w->parent == p->hwnd) return TRUE;
  // Has to come before link_locked, which overwrites w->parent; without it the old parent would
  // keep the handle in its list.
  unlink_locked(w);
  link_locked(w, p, HWND_TOP);
  // Descendants are included because whether they show depends on their ancestors, which have just
  // changed.
  invalidate_locked(w, true);
  wake_all_locked();
  return TRUE;
}

BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  window* o = hwndNewOwner ? find(hwndNewOwner) : nullptr;
  if (!w || (hwndNewOwner && !o)) {
    set_error(PMERR_INVALID_HWND);
    return FALSE;
  }
  // The owner chain stays free of cycles: unprocessed keys travel along it.
  for (window* a = o; a; a = find(a->owner)) {
    // If A is owned by B, giving B the owner A is refused: the walk goes from A to B and meets w.
    // A window cannot own itself for the same reason.
    if (a == w) {
      set_error(PMERR_INVALID_PARAMETERS);
      return FALSE;
    }
  }
  w->owner = o ? o->hwnd : 0;
  return TRUE;
}

BOOL WinIsChild(HWND hwnd, HWND hwndParent) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  window* p = find(hwndParent);
  if (!w || !p) return FALSE;
  // The walk starts at the window itself, so a window counts as its own child; descendants at any
  // depth count too.
  for (; w; w = find(w->parent)) {
    if (w == p) return TRUE;
  }
  return FALSE;
}

HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* p = find(hwndParent);
  if (!p) {
    set_error(PMERR_INVALID_HWND);
    return 0;
  }
  for (HWND c : p->children) {
    window* cw = find(c);
    // Looks at direct children only, and the topmost match wins. Ids are compared as 16 bits, so
    // 0x10005 finds the child with id 5.
    if (cw && cw->id == USHORT(id) && !cw->destroying) return c;
  }
  return 0;
}

HENUM WinBeginEnumWindows(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return 0;
  }
  HENUM e = ws().next_enum++;
  // The enumeration works on a copy of the child list, so windows created or reordered later do
  // not disturb it. The copy stays in the table until WinEndEnumWindows.
  ws().enums[e] = w->children;
  return e;
}

HWND WinGetNextWindow(HENUM henum) {
  std::lock_guard<std::mutex> lk(ws().lock);
  auto it = ws().enums.find(henum);
  if (it == ws().enums.end()) return 0;
  auto& v = it->second;
  while (!v.empty()) {
    HWND h = v.front();
    v.erase(v.begin());
    // Handles are used up as they are read; those of windows removed since the enumeration began
    // are passed over.
    if (find(h)) return h;
  }
  return 0;
}

BOOL WinEndEnumWindows(HENUM henum) {
  std::lock_guard<std::mutex> lk(ws().lock);
  return ws().enums.erase(henum) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Texts

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  if (!resolve(hwnd)) {
    set_error(PMERR_INVALID_HWND);
    return FALSE;
  }
  std::string t = pszText ? pszText : "";
  WNDPARAMS wp{};
  wp.fsStatus = WPM_TEXT;
  wp.cchText = ULONG(t.size());
  // Points into the local string, which stays alive until the send returns; cchText does not count
  // the terminator.
  wp.pszText = t.data();
  return WinSendMsg(hwnd, WM_SETWINDOWPARAMS, &wp, nullptr) ? TRUE : FALSE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
  if (!pchBuffer || cchBufferMax <= 0) return 0;
  // Emptied first, so the caller has a valid string even when the call fails.
  pchBuffer[0] = 0;
  if (!resolve(hwnd)) {
    set_error(PMERR_INVALID_HWND);
    return 0;
  }
  WNDPARAMS wp{};
  wp.fsStatus = WPM_TEXT;
  wp.cchText = ULONG(cchBufferMax);
  wp.pszText = pchBuffer;
  if (!WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, &wp, nullptr)) return 0;
  // Terminates the buffer whatever the procedure wrote, which also bounds the strlen that follows.
  pchBuffer[cchBufferMax - 1] = 0;
  return LONG(std::strlen(pchBuffer));
}

LONG WinQueryWindowTextLength(HWND hwnd) {
  if (!resolve(hwnd)) {
    set_error(PMERR_INVALID_HWND);
    return 0;
  }
  WNDPARAMS wp{};
  wp.fsStatus = WPM_CCHTEXT;
  if (!WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, &wp, nullptr)) return 0;
  return LONG(wp.cchText);
}

// ---------------------------------------------------------------------------
// Window words

namespace {

template <typename T>
bool put_word(HWND hwnd, LONG index, T value) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return false;
  }
  // The value must lie wholly inside the words: with 8 bytes, a 4-byte value fits at index 4 but
  // not at 5. Negative indexes with a special meaning have to be handled before this call.
  if (index < 0 || size_t(index) + sizeof(T) > w->words.size()) {
    set_error(PMERR_PARAMETER_OUT_OF_RANGE);
    return false;
  }
  // Copied bytewise because an index need not be aligned for T.
  std::memcpy(w->words.data() + index, &value, sizeof(T));
  return true;
}

// Failure returns zero, which is also a valid stored value; only the last error tells the two
// apart.
template <typename T>
T get_word(HWND hwnd, LONG index) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return T{};
  }
  if (index < 0 || size_t(index) + sizeof(T) > w->words.size()) {
    set_error(PMERR_PARAMETER_OUT_OF_RANGE);
    return T{};
  }
  T v;
  std::memcpy(&v, w->words.data() + index, sizeof(T));
  return v;
}

void set_style_locked(window* w, ULONG style) {
  // An unchanged style causes no repaint and no new generation.
  if (w->style == style) return;
  w->style = style;
  invalidate_locked(w, true);
  wake_all_locked();
}

}  // namespace

BOOL WinSetWindowBits(HWND hwnd, LONG index, ULONG flData, ULONG flMask) {
  if (index != QWL_STYLE) {
    ULONG v = get_word<ULONG>(hwnd, index);
    // Only bits in the mask change: 0xF0 with data 0x0F and mask 0x03 becomes 0xF3. If the read
    // failed, the write fails by the same checks, so the zero it returned is not stored.
    return put_word<ULONG>(hwnd, index, (v & ~flMask) | (flData & flMask)) ? TRUE : FALSE;
  }
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return FALSE;
  }
  set_style_locked(w, (w->style & ~flMask) | (flData & flMask));
  return TRUE;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  // Style is kept outside the window words; a full mask replaces all of it and still takes the
  // path that repaints.
  if (index == QWL_STYLE) return WinSetWindowBits(hwnd, QWL_STYLE, ul, 0xFFFFFFFFu);
  return put_word<ULONG>(hwnd, index, ul) ? TRUE : FALSE;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  if (index == QWL_STYLE) {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(hwnd);
    if (!w) {
      set_error(PMERR_INVALID_HWND);
      return 0;
    }
    return w->style;
  }
  if (index == QWL_HMQ) {
    return WinQueryWindowMsgQueue(hwnd);
  }
  return get_word<ULONG>(hwnd, index);
}

BOOL WinSetWindowUShort(HWND hwnd, LONG index, USHORT us) {
  // The id is a field of the window rather than part of its words, so QWS_ID is handled before the
  // range check.
  if (index == QWS_ID) {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(hwnd);
    if (!w) {
      set_error(PMERR_INVALID_HWND);
      return FALSE;
    }
    w->id = us;
    return TRUE;
  }
  return put_word<USHORT>(hwnd, index, us) ? TRUE : FALSE;
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
  if (index == QWS_ID) {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(hwnd);
    if (!w) {
      set_error(PMERR_INVALID_HWND);
      return 0;
    }
    return w->id;
  }
  return get_word<USHORT>(hwnd, index);
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  if (index == QWP_PFNWP) {
    // A null procedure is refused by WinSubclassWindow and reported here as FALSE.
    return WinSubclassWindow(hwnd, reinterpret_cast<PFNWP>(p)) ? TRUE : FALSE;
  }
  // A pointer takes sizeof(void*) bytes of the words, which is why words_size widens a 4-byte
  // reservation.
  return put_word<PVOID>(hwnd, index, p) ? TRUE : FALSE;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
  if (index == QWP_PFNWP) {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(hwnd);
    return w ? reinterpret_cast<PVOID>(w->proc) : nullptr;
  }
  return get_word<PVOID>(hwnd, index);
}

// ---------------------------------------------------------------------------
// Presentation parameters

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
  // Null is allowed with length 0 and stores an empty value. That still counts as set and hides an
  // owner's value, so color_param then gives its fallback.
  if (!pbParam && cbParam) return FALSE;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(hwnd);
    if (!w) {
      set_error(PMERR_INVALID_HWND);
      return FALSE;
    }
    const BYTE* b = static_cast<const BYTE*>(pbParam);
    w->pres[id].assign(b, b + cbParam);
    invalidate_locked(w, true);
  }
  // Sent after the lock is released and the value stored, so a handler that queries the parameter
  // sees the new one.
  WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr);
  return TRUE;
}

ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf, ULONG fs) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return 0;
  }
  bool inherit = !(fs & QPF_NOINHERIT);
  ULONG ids[2] = {id1, id2};
  for (ULONG id : ids) {
    if (!id) continue;
    // id1 is searched along the whole owner chain before id2 is tried, so an inherited id1 wins
    // over an id2 set on the window itself.
    const auto* v = find_param_locked(w, id, inherit);
    if (!v) continue;
    // A value longer than the buffer is cut without an error, and the result is the number of
    // bytes that fit. With cbBuf 0 it is 0 even for a parameter that was found; pulId then tells
    // the difference.
    ULONG n = std::min<ULONG>(cbBuf, ULONG(v->size()));
    if (pbBuf && n) std::memcpy(pbBuf, v->data(), n);
    if (pulId) *pulId = id;
    return n;
  }
  if (pulId) *pulId = 0;
  return 0;
}

BOOL WinRemovePresParam(HWND hwnd, ULONG id) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) return FALSE;
  // Only the window's own value can be removed; an inherited one gives FALSE. Afterwards an
  // owner's value may show through, hence the repaint.
  if (!w->pres.erase(id)) return FALSE;
  invalidate_locked(w, true);
  return TRUE;
}

ULONG WinGetLastError(HAB) {
  // Reading also clears the error, so a caller that needs the code more than once has to keep it.
  ULONG e = last_error();
  clear_error();
  return e;
}
