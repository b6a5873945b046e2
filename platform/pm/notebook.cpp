// The notebook class WC_NOTEBOOK: pages with ids, each with an optional window
// (made a child of the notebook and shown only while its page is on top),
// tab and status texts and a data word. Turning to a page reaches the
// owner as BKN_PAGESELECTED.
#include <algorithm>

#include "controls.h"
#include "paint.h"

namespace pm {
namespace {

// Space left between the window's edge and the page area on all four sides; paint also starts the
// first tab at this x.
constexpr LONG kMargin = 6;
// Height of the band above the page area that holds the tabs.
constexpr LONG kTabHeight = 24;

// Ids are handed out from 1 upwards, so an id of 0 can mean no page. A window of 0 means the page
// has none attached. The notebook shows and hides that window but does not destroy it.
struct page {
  ULONG id = 0;
  HWND window = 0;
  uintptr_t data = 0;
  std::string tab_text, status_text;
  USHORT style = 0;
};

// The order of pages is the order of the tabs and of the next and previous queries. top holds an
// id rather than an index, so inserting or erasing other pages leaves it valid; 0 means nothing is
// on top.
struct notebook_state {
  std::vector<page> pages;
  ULONG top = 0;
  ULONG next_id = 1;

  // Gives the position of a page, or -1 if no page has that id. The position holds only until the
  // next insert or erase, so callers look it up afresh for each message.
  LONG index_of(ULONG id) const {
    for (size_t i = 0; i < pages.size(); ++i)
      if (pages[i].id == id) return static_cast<LONG>(i);
    return -1;
  }
};

// The area inside the margins and below the tab band, with y growing upwards. A 200 by 150 window
// gives 6, 6, 194, 120. The max calls make the area collapse to empty in a tiny window instead of
// turning inside out.
RECTL page_rect(HWND hwnd) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  return RECTL{kMargin, kMargin, std::max<LONG>(kMargin, r.xRight - kMargin),
               std::max<LONG>(kMargin, r.yTop - kMargin - kTabHeight)};
}

// Gives the window the current page area even when hiding it. A page without a window is accepted
// and ignored, so callers need not test for one.
void place_page(HWND hwnd, HWND page_window, bool show) {
  if (page_window == 0) return;
  RECTL r = page_rect(hwnd);
  WinSetWindowPos(page_window, HWND_TOP, r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom,
                  SWP_MOVE | SWP_SIZE | (show ? SWP_SHOW : SWP_HIDE));
}

// Does nothing for an unknown id or for the page already on top, so neither case notifies the
// owner. An old id of 0 finds no page and hides nothing.
void turn_to(HWND hwnd, notebook_state& s, ULONG id) {
  LONG i = s.index_of(id);
  if (i < 0 || s.top == id) return;
  ULONG old = s.top;
  LONG oi = s.index_of(old);
  if (oi >= 0) place_page(hwnd, s.pages[oi].window, false);
  change_state(s, [&](auto& st) { st.top = id; });
  place_page(hwnd, s.pages[i].window, true);
  invalidate(hwnd);
  // Sent once the new top is stored, so an owner that asks for BKA_TOP in its handler gets the new
  // page. The structure is a local, so its pointer is good only until this method returns.
  PAGESELECTNOTIFY n{hwnd, old, id};
  notify_owner(hwnd, BKN_PAGESELECTED, MPFROMP(&n));
}

// Returns 0 for an empty notebook, an unknown reference page or a step past either end. With pages
// 3, 5, 9, BKA_NEXT from 5 gives 9 and from 9 gives 0. Only the next and previous orders look at
// from.
MRESULT query_page_id(const notebook_state& s, ULONG from, USHORT order) {
  if (s.pages.empty()) return 0;
  switch (order) {
    case BKA_FIRST:
      return MRFROMLONG(s.pages.front().id);
    case BKA_LAST:
      return MRFROMLONG(s.pages.back().id);
    case BKA_TOP:
      return MRFROMLONG(s.top);
    case BKA_NEXT:
    case BKA_PREV: {
      LONG i = s.index_of(from);
      if (i < 0) return 0;
      i += order == BKA_NEXT ? 1 : -1;
      return i >= 0 && i < static_cast<LONG>(s.pages.size()) ? MRFROMLONG(s.pages[i].id) : 0;
    }
    default:
      return 0;
  }
}

// The page's frame and a tab for each page that has a tab text.
void paint(HWND hwnd) {
  // Drawing works from a copy of the pages, not from the live state.
  notebook_view v;
  notebook_view_of(hwnd, &v);
  painter p(hwnd);
  p.fill(p.rect, p.back);
  RECTL pr = page_rect(hwnd);
  // The negative inset grows the area by 2, so the bevel lies outside the page's window and is not
  // covered by it.
  p.bevel(inset(pr, -2), false);
  LONG x = kMargin;
  for (const notebook_page_view& pg : v.pages) {
    if (pg.tab_text.empty()) continue;
    // The extra 16 leaves about 8 pixels on each side of the centred text.
    LONG w = text_width(window_font(hwnd), pg.tab_text.c_str(), LONG(pg.tab_text.size())) + 16;
    RECTL tab{x, pr.yTop + 2, x + w, pr.yTop + kTabHeight};
    // The tab of the top page is drawn raised, the others sunken.
    p.bevel(tab, pg.id != v.top_page);
    p.text(tab, pg.tab_text, p.fore, DT_CENTER | DT_VCENTER);
    x += w + 2;
  }
}

MRESULT notebook_message(HWND hwnd, notebook_state& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case BKM_INSERTPAGE: {
      USHORT style = SHORT1FROMMP(mp2), order = SHORT2FROMMP(mp2);
      LONG at;
      // Any order other than first, last or end is relative to the page in mp1: BKA_NEXT goes
      // after it, everything else before it. With pages 3, 5, 9, BKA_NEXT to 5 gives position 2.
      // An unknown reference page inserts nothing and returns 0.
      if (order == BKA_FIRST)
        at = 0;
      else if (order == BKA_LAST || order == BKA_END)
        at = static_cast<LONG>(s.pages.size());
      else if ((at = s.index_of(LONGFROMMP(mp1))) >= 0)
        at += order == BKA_NEXT ? 1 : 0;
      else
        return 0;
      ULONG id;
      change_state(s, [&](auto& st) {
        page p;
        p.id = id = st.next_id++;
        p.style = style;
        st.pages.insert(st.pages.begin() + at, p);
        // The first page comes to the top without a BKN_PAGESELECTED. Its window arrives later
        // through BKM_SETPAGEWINDOWHWND, which shows it because the id equals top.
        if (st.top == 0) st.top = id;
      });
      invalidate(hwnd);
      return MRFROMLONG(id);
    }
    case BKM_DELETEPAGE: {
      USHORT how = SHORT1FROMMP(mp2);
      // Window handles are gathered under the lock and hidden after it is released, because
      // WinShowWindow can send messages to other window procedures.
      std::vector<HWND> hide;
      {
        control_guard hold(control_lock());
        if (how == BKA_ALL) {
          for (const page& p : s.pages) hide.push_back(p.window);
          s.pages.clear();
          s.top = 0;
        } else {
          LONG i = s.index_of(LONGFROMMP(mp1));
          if (i < 0) return MRFROMLONG(FALSE);
          hide.push_back(s.pages[i].window);
          s.pages.erase(s.pages.begin() + i);
          if (s.top == LONGFROMMP(mp1)) s.top = 0;
        }
      }
      for (HWND w : hide)
        if (w) WinShowWindow(w, FALSE);
      // Holds when the top page itself was deleted and others remain; the first page then takes
      // its place and the owner is told, with 0 as the old id. Deleting a page further back leaves
      // the top alone.
      if (s.top == 0 && !s.pages.empty()) {
        ULONG first = s.pages.front().id;
        turn_to(hwnd, s, first);
      }
      invalidate(hwnd);
      return MRFROMLONG(TRUE);
    }
    case BKM_TURNTOPAGE:
      if (s.index_of(LONGFROMMP(mp1)) < 0) return MRFROMLONG(FALSE);
      turn_to(hwnd, s, LONGFROMMP(mp1));
      return MRFROMLONG(TRUE);
    case BKM_QUERYPAGECOUNT:
      return MRFROMLONG(s.pages.size());
    case BKM_QUERYPAGEID:
      return query_page_id(s, LONGFROMMP(mp1), SHORT1FROMMP(mp2));
    case BKM_QUERYPAGEWINDOWHWND: {
      LONG i = s.index_of(LONGFROMMP(mp1));
      return i < 0 ? 0 : MRFROMLONG(s.pages[i].window);
    }
    case BKM_SETPAGEWINDOWHWND: {
      LONG i = s.index_of(LONGFROMMP(mp1));
      if (i < 0) return MRFROMLONG(FALSE);
      HWND w = HWNDFROMMP(mp2);
      HWND old = s.pages[i].window;
      change_state(s, [&](auto& st) { st.pages[i].window = w; });
      // The replaced window is hidden, not destroyed. The comparison keeps a window that is set
      // again from being hidden for a moment.
      if (old && old != w) WinShowWindow(old, FALSE);
      if (w) {
        // The parent is set before placing, because WinSetWindowPos takes coordinates relative to
        // the parent.
        WinSetParent(w, hwnd, FALSE);
        place_page(hwnd, w, s.pages[i].id == s.top);
      }
      return MRFROMLONG(TRUE);
    }
    case BKM_QUERYPAGEDATA: {
      LONG i = s.index_of(LONGFROMMP(mp1));
      return i < 0 ? 0 : reinterpret_cast<MRESULT>(s.pages[i].data);
    }
    case BKM_SETPAGEDATA: {
      LONG i = s.index_of(LONGFROMMP(mp1));
      if (i < 0) return MRFROMLONG(FALSE);
      change_state(s, [&](auto& st) { st.pages[i].data = reinterpret_cast<uintptr_t>(mp2); });
      return MRFROMLONG(TRUE);
    }
    case BKM_SETTABTEXT:
    case BKM_SETSTATUSLINETEXT: {
      LONG i = s.index_of(LONGFROMMP(mp1));
      if (i < 0) return MRFROMLONG(FALSE);
      const char* t = static_cast<const char*>(PVOIDFROMMP(mp2));
      // The text is copied into the page, so the caller may reuse its buffer. A null pointer
      // clears the text.
      change_state(
          s, [&](auto& st) { (msg == BKM_SETTABTEXT ? st.pages[i].tab_text : st.pages[i].status_text) = t ? t : ""; });
      invalidate(hwnd);
      return MRFROMLONG(TRUE);
    }
    case BKM_QUERYTABTEXT: {
      LONG i = s.index_of(LONGFROMMP(mp1));
      if (i < 0) return 0;
      return MRFROMLONG(s.pages[i].tab_text.size());
    }
    case BKM_SETDIMENSIONS:
    case BKM_INVALIDATETABS:
      invalidate(hwnd);
      return MRFROMLONG(TRUE);
    case WM_SIZE: {
      // Only the top page is resized here; the others get the new area from place_page when they
      // are turned to.
      LONG i = s.index_of(s.top);
      if (i >= 0) place_page(hwnd, s.pages[i].window, true);
      return 0;
    }
    default:
      return control_default(hwnd, msg, mp1, mp2, paint);
  }
}

PM_SYSTEM_CLASS(notebook_class, WC_NOTEBOOK, (control_proc<notebook_state, notebook_message>), CS_SIZEREDRAW, 16);

}  // namespace

bool notebook_view_of(HWND hwnd, notebook_view* out) {
  return read_state<notebook_state>(hwnd, WC_NOTEBOOK, out, [&](const notebook_state& s) {
    // Clearing first lets a caller reuse a view without old pages piling up. The data word is not
    // part of the view.
    out->pages.clear();
    for (const page& p : s.pages)
      out->pages.push_back(notebook_page_view{p.id, p.window, p.tab_text, p.status_text, p.style});
    out->top_page = s.top;
  });
}

}  // namespace pm
