// Position, size, z-order, visibility and enabled state of windows, and
// coordinate mapping. Changes to another thread's window are carried out
// on that thread (run_on_owner) while the caller waits.
#include <algorithm>

#include "ws_internal.h"

namespace pm {

namespace {

// The children list runs from top to bottom: HWND_TOP inserts at the front, HWND_BOTTOM appends,
// and hit_locked walks it in that order. The window leaves the list first, so it is never listed
// twice. With children A, B, C, putting A behind C erases to B, C and inserts to B, C, A.
void reorder_locked(window* w, HWND behind) {
  window* p = find(w->parent);
  if (!p) return;
  auto& c = p->children;
  for (auto it = c.begin(); it != c.end(); ++it) {
    if (*it == w->hwnd) {
      c.erase(it);
      break;
    }
  }
  if (behind == HWND_BOTTOM) {
    c.push_back(w->hwnd);
    return;
  }
  // A handle that is not found among the siblings falls through to the insert at the front, so the
  // window ends up on top.
  if (behind != HWND_TOP) {
    window* b = find(behind);
    if (b) {
      for (auto it = c.begin(); it != c.end(); ++it) {
        if (*it == b->hwnd) {
          c.insert(it + 1, w->hwnd);
          return;
        }
      }
    }
  }
  c.insert(c.begin(), w->hwnd);
}

// The deepest visible window under p (in w's coordinates), w itself when
// no child is there; nullptr when p is outside w.
window* hit_locked(window* w, POINTL p, bool descend, const std::vector<HWND>* skip = nullptr) {
  // The right and upper edges are exclusive: a width of 10 accepts x from 0 to 9. As children are
  // searched only after this test, the part of a child outside its parent is never hit.
  if (p.x < 0 || p.y < 0 || p.x >= w->cx || p.y >= w->cy) return nullptr;
  if (!descend) return w;
  for (HWND c : w->children) {
    window* cw = find(c);
    if (!cw || !(cw->style & WS_VISIBLE) || cw->destroying) continue;
    // The point is moved into the child's coordinates: (50, 40) becomes (20, 30) for a child at
    // (30, 10). The first hit wins, which is the topmost one.
    if (window* h = hit_locked(cw, POINTL{p.x - cw->x, p.y - cw->y}, true, skip)) return h;
  }
  // A skipped window is tested after its children, so they can still be hit. Returning nullptr
  // lets the search go on with the siblings behind it.
  if (skip && std::find(skip->begin(), skip->end(), w->hwnd) != skip->end()) return nullptr;
  return w;
}

// Takes the lock itself, so it must be called without it; ws().lock is not recursive.
bool top_level_holding_focus(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w || w->parent != HWND_DESKTOP_WINDOW) return false;
  return ws().focus && top_level(ws().focus) == w->hwnd;
}

}  // namespace

// The caller holds ws().lock. The point is in desktop coordinates, and the bare desktop counts as
// no window.
HWND window_at_locked(LONG x, LONG y, const std::vector<HWND>& skip) {
  window* d = find(HWND_DESKTOP_WINDOW);
  window* h = hit_locked(d, POINTL{x, y}, true, &skip);
  if (!h || h == d) return 0;
  // A disabled window or ancestor ends the search with 0; the point does not fall through to
  // windows behind.
  for (window* a = h; a && a != d; a = find(a->parent)) {
    if (a->style & WS_DISABLED) return 0;
  }
  return h->hwnd;
}

HWND window_at(LONG x, LONG y) {
  std::lock_guard<std::mutex> lk(ws().lock);
  return window_at_locked(x, y, {});
}

}  // namespace pm

using namespace pm;

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  HWND real = resolve(hwnd);
  if (!real || real == HWND_DESKTOP_WINDOW || real == HWND_OBJECT_WINDOW) {
    set_error(PMERR_INVALID_HWND);
    return FALSE;
  }
  // On the owner's thread this test passes, so the call is not forwarded again. Capturing locals
  // by reference works because run_on_owner waits.
  if (!owned_by_caller(real)) {
    BOOL ok = FALSE;
    if (!run_on_owner(real, [&] { ok = WinSetWindowPos(real, hwndInsertBehind, x, y, cx, cy, fl); })) return FALSE;
    return ok;
  }
  LONG ocx = 0, ocy = 0, ncx = 0, ncy = 0;
  bool sized = false, moved = false, show_changed = false, shown = false, move_notify = false;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(real);
    if (!w) return FALSE;
    ocx = w->cx;
    ocy = w->cy;
    if (fl & SWP_MOVE) {
      moved = w->x != x || w->y != y;
      w->x = x;
      w->y = y;
    }
    if (fl & SWP_SIZE) {
      // Negative sizes are stored as 0, and the comparison uses the stored value: asking for -5 on
      // a width of 0 is no change.
      w->cx = cx < 0 ? 0 : cx;
      w->cy = cy < 0 ? 0 : cy;
      sized = w->cx != ocx || w->cy != ocy;
    }
    if (fl & SWP_ZORDER) reorder_locked(w, hwndInsertBehind);
    bool was = (w->style & WS_VISIBLE) != 0;
    if (fl & SWP_SHOW) w->style |= WS_VISIBLE;
    // Applied after SWP_SHOW, so hiding wins when both flags are given.
    if (fl & SWP_HIDE) w->style &= ~ULONG(WS_VISIBLE);
    shown = (w->style & WS_VISIBLE) != 0;
    show_changed = was != shown;
    ncx = w->cx;
    ncy = w->cy;
    move_notify = (w->class_style & CS_MOVENOTIFY) != 0;
    if (sized || (show_changed && shown)) invalidate_locked(w, true);
    if (window* p = find(w->parent); p && (moved || sized || show_changed || (fl & SWP_ZORDER)))
      invalidate_locked(p, false);
    changed_locked();
    wake_all_locked();
  }
  // Messages go out only after the lock is released, since WinSendMsg takes it again. From here on
  // only the copied locals are used, as a window procedure may destroy the window.
  if (show_changed) {
    WinSendMsg(real, WM_SHOW, MPFROMLONG(shown), nullptr);
    observe(shown ? window_event::shown : window_event::hidden, real);
    // Hiding the active top-level window activates the next one.
    if (!shown && top_level_holding_focus(real)) focus_next_top_level(real);
  }
  if (sized) WinSendMsg(real, WM_SIZE, MPFROM2SHORT(ocx, ocy), MPFROM2SHORT(ncx, ncy));
  if (moved && move_notify) WinSendMsg(real, WM_MOVE, nullptr, nullptr);
  if (fl & SWP_ACTIVATE) WinSetActiveWindow(HWND_DESKTOP, real);
  return TRUE;
}

BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  if (!pswp) return FALSE;
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return FALSE;
  }
  *pswp = SWP{};
  pswp->x = w->x;
  pswp->y = w->y;
  pswp->cx = w->cx;
  pswp->cy = w->cy;
  pswp->hwnd = w->hwnd;
  // This is the window's own visibility bit; a hidden parent does not alter it.
  pswp->fl = (w->style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
  if (w->style & WS_MINIMIZED) pswp->fl |= SWP_MINIMIZE;
  if (w->style & WS_MAXIMIZED) pswp->fl |= SWP_MAXIMIZE;
  return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest) {
  if (!prclDest) return FALSE;
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return FALSE;
  }
  *prclDest = RECTL{0, 0, w->cx, w->cy};
  return TRUE;
}

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt) {
  if (!prgptl || cwpt < 0) return FALSE;
  std::lock_guard<std::mutex> lk(ws().lock);
  window* from = find(hwndFrom ? hwndFrom : HWND_DESKTOP);
  window* to = find(hwndTo ? hwndTo : HWND_DESKTOP);
  if (!from || !to) {
    set_error(PMERR_INVALID_HWND);
    return FALSE;
  }
  // Both origins are in desktop coordinates, so their difference converts the points. From origin
  // (100, 50) to origin (30, 20), point (5, 5) becomes (75, 35).
  POINTL a = desktop_origin(from), b = desktop_origin(to);
  for (LONG i = 0; i < cwpt; ++i) {
    prgptl[i].x += a.x - b.x;
    prgptl[i].y += a.y - b.y;
  }
  return TRUE;
}

// The zero position and size are ignored, because neither SWP_MOVE nor SWP_SIZE is set.
BOOL WinShowWindow(HWND hwnd, BOOL fShow) { return WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, fShow ? SWP_SHOW : SWP_HIDE); }

BOOL WinIsWindowVisible(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  return w && showing(w) ? TRUE : FALSE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
  HWND real = resolve(hwnd);
  if (!real) {
    set_error(PMERR_INVALID_HWND);
    return FALSE;
  }
  if (!owned_by_caller(real)) {
    BOOL ok = FALSE;
    if (!run_on_owner(real, [&] { ok = WinEnableWindow(real, fEnable); })) return FALSE;
    return ok;
  }
  bool changed = false;
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    window* w = find(real);
    if (!w) return FALSE;
    ULONG style = fEnable ? (w->style & ~ULONG(WS_DISABLED)) : (w->style | WS_DISABLED);
    // Setting the state it already has repaints nothing and sends no WM_ENABLE.
    changed = style != w->style;
    w->style = style;
    if (changed) {
      invalidate_locked(w, true);
      wake_all_locked();
    }
  }
  if (changed) WinSendMsg(real, WM_ENABLE, MPFROMLONG(fEnable ? 1 : 0), nullptr);
  return TRUE;
}

// Looks at the window's own flag only, while window_at_locked also checks the ancestors.
BOOL WinIsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// The point is in hwnd's own coordinates, and unlike window_at, disabled windows are returned too.
HWND WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren) {
  if (!pptl) return 0;
  std::lock_guard<std::mutex> lk(ws().lock);
  window* w = find(hwnd);
  if (!w) {
    set_error(PMERR_INVALID_HWND);
    return 0;
  }
  window* h = hit_locked(w, *pptl, true);
  if (!h) return 0;
  // Without fChildren the deepest hit is traced up to the direct child of hwnd; a hit on hwnd
  // itself stays as it is.
  if (!fChildren) {
    // The child of hwnd that contains the hit.
    while (h->parent && h->parent != w->hwnd && h != w) h = find(h->parent);
  }
  return h ? h->hwnd : 0;
}
