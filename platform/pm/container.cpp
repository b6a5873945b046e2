// The container class WC_CONTAINER: records (a RECORDCORE followed by the
// caller's data area) and the columns of the details view (FIELDINFO),
// both allocated by the container and owned by it until freed; record
// emphasis (selected, cursored), the container information (CNRINFO),
// and the notifications CN_ENTER (Enter, double click), CN_EMPHASIS,
// CN_CONTEXTMENU, CN_SETFOCUS and CN_KILLFOCUS.
//
// Every view shows the records as rows from the top, one record a row;
// the details view adds the column titles (CA_DETAILSVIEWTITLES) and a
// cell per column.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "controls.h"
#include "paint.h"

namespace pm {
namespace {

// Messages allocate, insert, remove and free records and columns; the state keeps the memory
// blocks apart from the ordered lists of inserted pointers, so an item must be allocated, then
// inserted, and leave its list before it is freed. Mouse and keyboard input goes through hit
// testing and the selection rules, which gather emphasis changes first and tell the owner
// afterwards. Painting and record rectangles work from a snapshot of the state. The geometry
// helpers and that snapshot compute the same heights, which keeps clicks and drawn rows in step.
constexpr LONG kBorder = 2;

// The blocks map owns the memory; fields, records and cursor only point into it. A block can exist
// without being inserted, but a pointer in either list must have a live block. The cursor is null
// or an inserted record, and top is the index of the record drawn in the first row.
struct container_state {
  struct block {
    std::unique_ptr<BYTE[]> bytes;
    size_t size;
  };
  std::unordered_map<void*, block> blocks;  // every allocation, by address
  std::vector<PFIELDINFO> fields;           // inserted columns, in order
  std::vector<PRECORDCORE> records;         // inserted records, in order
  CNRINFO info{};
  PRECORDCORE cursor = nullptr;
  LONG top = 0;

  container_state() {
    info.cb = sizeof(CNRINFO);
    info.flWindowAttr = CV_ICON;
    info.slBitmapOrIcon = SIZEL{32, 32};
  }
  template <typename T>
  T* allocate(size_t size) {
    // The zeroed memory matters: flags start clear, and the link of the last structure in an
    // allocated chain is already null.
    auto bytes = std::make_unique<BYTE[]>(size);  // zeroed
    T* p = reinterpret_cast<T*>(bytes.get());
    // Moving the unique_ptr into the map does not move the bytes, so p stays valid and serves as
    // the key for later lookups.
    blocks.emplace(p, block{std::move(bytes), size});
    return p;
  }
  // Gives 0 for a pointer the container did not allocate, so a bounds test against this size fails
  // for it.
  size_t size_of(const void* p) const {
    auto it = blocks.find(const_cast<void*>(p));
    return it == blocks.end() ? 0 : it->second.size;
  }
  bool owns(const void* p) const { return blocks.count(const_cast<void*>(p)) != 0; }
  // Destroys the bytes at once. The pointer must already be out of fields, records and cursor, or
  // these would dangle.
  void release(void* p) { blocks.erase(p); }
  // Compares addresses and never reads through r, so callers can test an arbitrary pointer here
  // before they dereference it. The search is linear; -1 means not inserted.
  LONG index_of(PRECORDCORE r) const {
    auto it = std::find(records.begin(), records.end(), r);
    return it == records.end() ? -1 : static_cast<LONG>(it - records.begin());
  }
  LONG field_index(PFIELDINFO f) const {
    auto it = std::find(fields.begin(), fields.end(), f);
    return it == fields.end() ? -1 : static_cast<LONG>(it - fields.begin());
  }
};

// The order values of the insert structures are pointer values.
bool is_order(const void* p, ULONG order) { return reinterpret_cast<uintptr_t>(p) == order; }

// If several style bits are set, single selection wins over extended, and extended over multiple.
// With none set the container acts as single selection.
ULONG selection_style(HWND hwnd) {
  ULONG s = style_of(hwnd);
  if (s & CCS_SINGLESEL) return CCS_SINGLESEL;
  if (s & CCS_EXTENDSEL) return CCS_EXTENDSEL;
  if (s & CCS_MULTIPLESEL) return CCS_MULTIPLESEL;
  return CCS_SINGLESEL;
}

// ---------------------------------------------------------------------------
// Geometry

LONG title_height(HWND hwnd, const container_state& s) {
  // Both bits are needed: the titles flag has no effect outside the details view. With a line
  // height of 16 the title band is 22 high.
  bool titles = (s.info.flWindowAttr & CV_DETAIL) && (s.info.flWindowAttr & CA_DETAILSVIEWTITLES);
  return titles ? line_height(hwnd) + 6 : 0;
}

// The taller of icon and text line, plus 4. With a line height of 16, a 32 high icon gives rows of
// 36, the mini flag caps the icon at 16 and gives 20, and a view without icons also gives 20. The
// result is above zero for any non-negative line height, which the divisions by it rely on.
LONG row_height(HWND hwnd, const container_state& s) {
  LONG icon = s.info.slBitmapOrIcon.cy > 0 ? s.info.slBitmapOrIcon.cy : 32;
  if (s.info.flWindowAttr & CV_MINI) icon = std::min<LONG>(icon, 16);
  bool icons = (s.info.flWindowAttr & CV_ICON) || (s.info.flWindowAttr & CV_DETAIL);
  return std::max(icons ? icon : 0, line_height(hwnd)) + 4;
}

// Counts whole rows only. A window 200 high with a title of 22 and rows of 36 leaves 174, so 4
// rows.
LONG rows_visible(HWND hwnd, const container_state& s) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  LONG n = (r.yTop - r.yBottom - 2 * kBorder - title_height(hwnd, s)) / row_height(hwnd, s);
  // At least one row, even in a tiny window, so that scrolling and keep_visible have a page to
  // work with.
  return n > 0 ? n : 1;
}

// Coordinates grow upwards, so the row number is the distance down from the top edge of the rows.
// Null means the point is on the border, in the title band, outside the window or below the last
// record.
PRECORDCORE record_at(HWND hwnd, const container_state& s, POINTL pt) {
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  LONG top = r.yTop - kBorder - title_height(hwnd, s);
  if (pt.x < r.xLeft || pt.x >= r.xRight || pt.y >= top || pt.y < r.yBottom + kBorder) return nullptr;
  // The -1 makes the topmost pixel line belong to row 0. With top at 176 and rows of 36, y 175 to
  // 140 give row 0 and y 139 gives row 1; s.top then turns the row into a record index.
  LONG i = s.top + (top - 1 - pt.y) / row_height(hwnd, s);
  return i < static_cast<LONG>(s.records.size()) ? s.records[i] : nullptr;
}

// Scrolls by the least amount that shows the record. With 4 rows and top 2, record 7 lies past the
// last row, so top becomes 4 and records 4 to 7 show. A record that is not inserted changes
// nothing.
void keep_visible(HWND hwnd, container_state& s, PRECORDCORE rec) {
  LONG i = s.index_of(rec);
  if (i < 0) return;
  LONG rows = rows_visible(hwnd, s);
  if (i < s.top) s.top = i;
  if (i >= s.top + rows) s.top = i - rows + 1;
}

// ---------------------------------------------------------------------------
// Cells

std::string record_text(const container_state& s, const RECORDCORE* r) {
  const char* t = nullptr;
  if (s.info.flWindowAttr & CV_NAME)
    t = r->pszName;
  else if (s.info.flWindowAttr & CV_TEXT)
    t = r->pszText;
  // If the view's own string is null, or the view is neither name nor text, the icon text is tried
  // first, then the name, then the text. A record with none of them gives an empty string.
  if (t == nullptr) t = r->pszIcon;
  if (t == nullptr) t = r->pszName;
  if (t == nullptr) t = r->pszText;
  return t ? t : "";
}

// Formats the raw 32-bit slot by the column's data flags, the first match winning. Bitmap and icon
// columns match none and give an empty string; paint draws those from the raw value.
std::string cell_text(const FIELDINFO* f, ULONG value) {
  char buf[32];
  if (f->flData & CFA_STRING) {
    // The slot holds a 32-bit pointer to the string, not the characters themselves.
    const char* t = PSZ32::from_raw(value);
    return t ? t : "";
  }
  if (f->flData & CFA_ULONG) {
    std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(value));
    return buf;
  }
  // For example 0x07D00C1F gives 31.12.2000: 0x1F is 31, 0x0C is 12 and 0x07D0 is 2000.
  if (f->flData & CFA_DATE) {  // day, month, then a 16-bit year
    std::snprintf(buf, sizeof buf, "%02u.%02u.%04u", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFFFF);
    return buf;
  }
  // For example 0x001E0F09 gives 09:15:30, the hours being in the lowest byte.
  if (f->flData & CFA_TIME) {  // hours, minutes, seconds
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    return buf;
  }
  return std::string();
}

// ---------------------------------------------------------------------------
// Emphasis and notifications

struct emphasis_change {
  PRECORDCORE record;
  // The bits that really flipped, not those asked for.
  ULONG mask;
};

// Sets or clears emphasis bits of a record under the selection rules;
// returns the records whose bits changed.
std::vector<emphasis_change> set_emphasis(HWND hwnd, container_state& s, PRECORDCORE rec, bool on, ULONG bits) {
  std::vector<emphasis_change> changes;
  // Records a change only if the attribute word differs afterwards. Selecting and cursoring a
  // record that is already selected therefore reports just the cursor bit.
  auto change = [&](PRECORDCORE r, ULONG b, bool set) {
    ULONG before = r->flRecordAttr;
    r->flRecordAttr = set ? (before | b) : (before & ~b);
    if (before != r->flRecordAttr) changes.push_back({r, before ^ r->flRecordAttr});
  };
  // Held until return, so the attributes, the cursor and the scroll position change together. The
  // owner is not notified here; callers do that with the returned list once the lock is released.
  control_guard hold(control_lock());
  // Single selection is enforced here, so it also holds for emphasis set by message. The record
  // must be an inserted one, since its attributes are written without a further check.
  if ((bits & CRA_SELECTED) && on && selection_style(hwnd) == CCS_SINGLESEL)
    for (PRECORDCORE r : s.records)
      if (r != rec) change(r, CRA_SELECTED, false);
  // Keeps s.cursor and the cursor bits in step: the old cursor record loses its bit before the new
  // one takes over. Clearing the bit on a record that is not the cursor leaves s.cursor alone.
  if (bits & CRA_CURSORED) {
    if (on && s.cursor && s.cursor != rec) change(s.cursor, CRA_CURSORED, false);
    if (on)
      s.cursor = rec;
    else if (s.cursor == rec)
      s.cursor = nullptr;
  }
  change(rec, bits, on);
  if (on && (bits & CRA_CURSORED)) keep_visible(hwnd, s, rec);
  return changes;
}

// Repaints once for the whole batch, then sends one CN_EMPHASIS per entry, so a record can appear
// more than once. An empty list does nothing.
void notify_emphasis(HWND hwnd, const std::vector<emphasis_change>& changes) {
  if (!changes.empty()) invalidate(hwnd);
  for (const emphasis_change& c : changes) {
    // A local structure: the pointer given to the owner is good only during this pass of the loop.
    NOTIFYRECORDEMPHASIS n{};
    n.hwndCnr = hwnd;
    n.pRecord = c.record;
    n.fEmphasisMask = c.mask;
    notify_owner(hwnd, CN_EMPHASIS, MPFROMP(&n));
  }
}

// The record may be null, after Enter without a cursor or a double click on empty space, and is
// then passed on as null.
void notify_enter(HWND hwnd, PRECORDCORE rec, bool key) {
  NOTIFYRECORDENTER n{};
  n.hwndCnr = hwnd;
  n.fKey = key ? TRUE : FALSE;
  n.pRecord = rec;
  notify_owner(hwnd, CN_ENTER, MPFROMP(&n));
}

// A click or a cursor move by the user onto rec; toggle (a click in a
// multiple-selection container, Ctrl+click in an extended one, Space)
// flips the record's selection instead of making it the only one.
void user_select(HWND hwnd, container_state& s, PRECORDCORE rec, bool toggle) {
  // Changes from all steps are collected so that the owner hears of them only when the new state
  // is complete. Moving from record A to B in an extended container yields four: A deselected, A
  // loses the cursor, B gains it, B selected.
  std::vector<emphasis_change> all;
  auto add = [&](std::vector<emphasis_change> c) { all.insert(all.end(), c.begin(), c.end()); };
  ULONG sel = selection_style(hwnd);
  // Only extended selection needs this step; set_emphasis itself deselects the others in a
  // single-selection container, and multiple selection leaves them as they are.
  if (sel == CCS_EXTENDSEL && !toggle)
    for (PRECORDCORE r : s.records)
      if (r != rec && (r->flRecordAttr & CRA_SELECTED)) add(set_emphasis(hwnd, s, r, false, CRA_SELECTED));
  add(set_emphasis(hwnd, s, rec, true, CRA_CURSORED));
  // A toggle counts only outside single selection, so Space or Ctrl+click there always selects and
  // cannot leave the record unselected.
  bool on = toggle && sel != CCS_SINGLESEL ? !(rec->flRecordAttr & CRA_SELECTED) : true;
  add(set_emphasis(hwnd, s, rec, on, CRA_SELECTED));
  notify_emphasis(hwnd, all);
}

// ---------------------------------------------------------------------------
// Messages

// count structures of size bytes (cb set to the structure's own size),
// linked through next in order; the first of them.
template <typename T, typename Link>
MRESULT alloc_chain(container_state& s, size_t size, USHORT count, Link T::*next) {
  // The link is passed as a member pointer so that records and columns share this code. A count of
  // 0 returns null.
  T *first = nullptr, *prev = nullptr;
  control_guard hold(control_lock());
  for (USHORT i = 0; i < count; ++i) {
    T* t = s.allocate<T>(size);
    t->cb = sizeof(T);
    if (prev)
      prev->*next = t;
    else
      first = t;
    prev = t;
  }
  return MRFROMP(first);
}

MRESULT alloc_records(container_state& s, ULONG extra, USHORT count) {
  // Refuses more than 65536 extra bytes for each record, and a zero count, before anything is
  // allocated.
  if (count == 0 || extra > 0x10000) return 0;
  return alloc_chain<RECORDCORE>(s, sizeof(RECORDCORE) + extra, count, &RECORDCORE::preccNextRecord);
}

MRESULT insert_records(HWND hwnd, container_state& s, PRECORDCORE first, PRECORDINSERT ri) {
  if (first == nullptr || ri == nullptr || ri->cb < sizeof(RECORDINSERT) || ri->cRecordsInsert == 0) return 0;
  // The whole chain is checked before the state is touched, so a bad link or an already inserted
  // record makes the call return 0 with nothing inserted. Ownership is tested before the next link
  // is read from the record.
  std::vector<PRECORDCORE> chain;
  PRECORDCORE r = first;
  for (ULONG i = 0; i < ri->cRecordsInsert; ++i) {
    if (r == nullptr || !s.owns(r) || s.index_of(r) >= 0) return 0;
    chain.push_back(r);
    r = r->preccNextRecord;
  }
  PRECORDCORE order = ri->pRecordOrder;
  LONG at;
  // The order value is tested against the small constants before it is treated as a record. A null
  // order appends.
  if (is_order(order, CMA_FIRST))
    at = 0;
  else if (is_order(order, CMA_END) || order == nullptr)
    at = static_cast<LONG>(s.records.size());
  else if ((at = s.index_of(order)) >= 0)
    ++at;
  else
    return 0;
  change_state(s, [&](auto& st) {
    st.records.insert(st.records.begin() + at, chain.begin(), chain.end());
    st.info.cRecords = static_cast<ULONG>(st.records.size());
    // A container with records gets a cursor as soon as something is inserted, and it goes to the
    // first record in the list, which need not be a new one. The bit is set directly, so no
    // CN_EMPHASIS is sent.
    if (st.cursor == nullptr) {
      st.cursor = st.records.front();
      st.cursor->flRecordAttr |= CRA_CURSORED;
    }
  });
  if (ri->fInvalidateRecord) invalidate(hwnd);
  return MRFROMLONG(s.records.size());
}

// A null list or a count of 0 removes every record. Otherwise each one must be inserted, or the
// call returns -1 with nothing removed; on success it returns the number left.
MRESULT remove_records(HWND hwnd, container_state& s, PRECORDCORE* list, USHORT count, USHORT flags) {
  std::vector<PRECORDCORE> gone;
  if (list == nullptr || count == 0) {
    // A copy, because the loop below erases from s.records while it walks this list.
    gone = s.records;
  } else {
    for (USHORT i = 0; i < count; ++i)
      if (s.index_of(list[i]) < 0) return MRFROMLONG(static_cast<ULONG>(-1));
    gone.assign(list, list + count);
  }
  change_state(s, [&](auto& st) {
    for (PRECORDCORE r : gone) {
      // The record leaves the list and the cursor before its memory goes. Without CMA_FREE the
      // block stays owned, and the record can be inserted again or freed later.
      st.records.erase(std::find(st.records.begin(), st.records.end(), r));
      if (st.cursor == r) st.cursor = nullptr;
      if (flags & CMA_FREE) st.release(r);
    }
    st.info.cRecords = static_cast<ULONG>(st.records.size());
    // If the removal left the scroll position past the end, the view starts again from the first
    // record.
    if (st.top >= static_cast<LONG>(st.records.size())) st.top = 0;
  });
  if ((flags & CMA_INVALIDATE) && !gone.empty()) invalidate(hwnd);
  return MRFROMLONG(s.records.size());
}

MRESULT alloc_fields(container_state& s, USHORT count) {
  if (count == 0) return 0;
  return alloc_chain<FIELDINFO>(s, sizeof(FIELDINFO), count, &FIELDINFO::pNextFieldInfo);
}

// Follows the same rules as insert_records: the full chain is checked first, the columns go after
// the order column, and the new total is returned, or 0 on failure.
MRESULT insert_fields(HWND hwnd, container_state& s, PFIELDINFO first, PFIELDINFOINSERT fi) {
  if (first == nullptr || fi == nullptr || fi->cb < sizeof(FIELDINFOINSERT) || fi->cFieldInfoInsert == 0) return 0;
  std::vector<PFIELDINFO> chain;
  PFIELDINFO f = first;
  for (ULONG i = 0; i < fi->cFieldInfoInsert; ++i) {
    if (f == nullptr || !s.owns(f) || s.field_index(f) >= 0) return 0;
    chain.push_back(f);
    f = f->pNextFieldInfo;
  }
  PFIELDINFO order = fi->pFieldInfoOrder;
  LONG at;
  if (is_order(order, CMA_FIRST))
    at = 0;
  else if (is_order(order, CMA_END) || order == nullptr)
    at = static_cast<LONG>(s.fields.size());
  else if ((at = s.field_index(order)) >= 0)
    ++at;
  else
    return 0;
  change_state(s, [&](auto& st) {
    st.fields.insert(st.fields.begin() + at, chain.begin(), chain.end());
    st.info.cFields = static_cast<ULONG>(st.fields.size());
  });
  if (fi->fInvalidateFieldInfo) invalidate(hwnd);
  return MRFROMLONG(s.fields.size());
}

// A null list or a count of 0 removes all columns; one that is not inserted makes the call return
// -1 before anything changes. The records' data is untouched, as a column only describes where to
// read it.
MRESULT remove_fields(HWND hwnd, container_state& s, PFIELDINFO* list, USHORT count, USHORT flags) {
  std::vector<PFIELDINFO> gone;
  if (list == nullptr || count == 0) {
    gone = s.fields;
  } else {
    for (USHORT i = 0; i < count; ++i)
      if (s.field_index(list[i]) < 0) return MRFROMLONG(static_cast<ULONG>(-1));
    gone.assign(list, list + count);
  }
  change_state(s, [&](auto& st) {
    for (PFIELDINFO f : gone) {
      st.fields.erase(std::find(st.fields.begin(), st.fields.end(), f));
      if (flags & CMA_FREE) st.release(f);
    }
    st.info.cFields = static_cast<ULONG>(st.fields.size());
  });
  if (flags & CMA_INVALIDATE) invalidate(hwnd);
  return MRFROMLONG(s.fields.size());
}

// Copies only the members named in the mask. The record and column counts have no mask bit here,
// so a caller cannot put them out of step with the lists.
MRESULT set_info(HWND hwnd, container_state& s, const CNRINFO* in, ULONG mask) {
  if (in == nullptr) return MRFROMLONG(FALSE);
  change_state(s, [&](auto& st) {
    CNRINFO& i = st.info;
    if (mask & CMA_PSORTRECORD) i.pSortRecord = in->pSortRecord;
    if (mask & CMA_PFIELDINFOOBJECT) i.pFieldInfoObject = in->pFieldInfoObject;
    if (mask & CMA_FLWINDOWATTR) i.flWindowAttr = in->flWindowAttr;
    if (mask & CMA_CNRTITLE) i.pszCnrTitle = in->pszCnrTitle;
    if (mask & CMA_PFIELDINFOLAST) i.pFieldInfoLast = in->pFieldInfoLast;
    if (mask & CMA_PTLORIGIN) i.ptlOrigin = in->ptlOrigin;
    if (mask & CMA_DELTA) i.cDelta = in->cDelta;
    if (mask & CMA_SLBITMAPORICON) i.slBitmapOrIcon = in->slBitmapOrIcon;
    if (mask & CMA_XVERTSPLITBAR) i.xVertSplitbar = in->xVertSplitbar;
    if (mask & CMA_SLTREEBITMAPORICON) i.slTreeBitmapOrIcon = in->slTreeBitmapOrIcon;
    if (mask & CMA_TREEBITMAP) {
      i.hbmExpanded = in->hbmExpanded;
      i.hbmCollapsed = in->hbmCollapsed;
    }
    if (mask & CMA_TREEICON) {
      i.hptrExpanded = in->hptrExpanded;
      i.hptrCollapsed = in->hptrCollapsed;
    }
    if (mask & CMA_LINESPACING) i.cyLineSpacing = in->cyLineSpacing;
    if (mask & CMA_CXTREEINDENT) i.cxTreeIndent = in->cxTreeIndent;
    if (mask & CMA_CXTREELINE) i.cxTreeLine = in->cxTreeLine;
  });
  invalidate(hwnd);
  return MRFROMLONG(TRUE);
}

// First and last ignore rec. Next and previous need an inserted record and return 0 when they step
// off either end, which ends a caller's loop.
MRESULT query_record(const container_state& s, PRECORDCORE rec, USHORT cmd) {
  if (s.records.empty()) return 0;
  switch (cmd) {
    case CMA_FIRST:
      return MRFROMP(s.records.front());
    case CMA_LAST:
      return MRFROMP(s.records.back());
    case CMA_NEXT:
    case CMA_PREV: {
      LONG i = s.index_of(rec);
      if (i < 0) return 0;
      i += cmd == CMA_NEXT ? 1 : -1;
      return i >= 0 && i < static_cast<LONG>(s.records.size()) ? MRFROMP(s.records[i]) : 0;
    }
    default:
      return 0;
  }
}

// The search starts after the given record, so a caller walks all matches by passing CMA_FIRST and
// then each result, until 0. If the mask has several bits, a record must have all of them.
MRESULT query_emphasis(const container_state& s, PRECORDCORE after, USHORT emphasis) {
  LONG start = 0;
  if (!is_order(after, CMA_FIRST)) {
    LONG i = s.index_of(after);
    if (i < 0) return 0;
    start = i + 1;
  }
  for (LONG i = start; i < static_cast<LONG>(s.records.size()); ++i)
    if ((s.records[i]->flRecordAttr & emphasis) == emphasis) return MRFROMP(s.records[i]);
  return 0;
}

void paint(HWND hwnd) {
  // Everything below draws from this copy of the state, not from the live records.
  container_view v;
  container_view_of(hwnd, &v);
  bool focused = WinQueryFocus(HWND_DESKTOP) == hwnd;
  painter p(hwnd);
  p.fill(p.rect, CLR_WHITE);
  p.bevel(p.rect, true);
  LONG rows = std::max<LONG>(1, (p.rect.yTop - 2 * kBorder - v.title_height) / v.row_height);
  LONG n = static_cast<LONG>(v.rows.size());
  // Rows end where the scroll bar begins; the bar exists only when there are more records than
  // whole rows.
  LONG right = p.rect.xRight - kBorder - (n > rows ? kScrollBarWidth : 0);
  if (n > rows)
    p.scroll_bar(RECTL{right, kBorder, p.rect.xRight - kBorder, p.rect.yTop - kBorder - v.title_height}, v.top, rows,
                 n);
  bool detail = (v.window_attributes & CV_DETAIL) && !v.columns.empty();
  // Column extents: the given width, or the widest of title and cells.
  std::vector<LONG> x;
  if (detail) {
    font f = window_font(hwnd);
    LONG at = kBorder + 2;
    for (size_t c = 0; c < v.columns.size(); ++c) {
      x.push_back(at);
      LONG w = static_cast<LONG>(v.columns[c].width);
      if (w == 0) {
        if (v.columns[c].flData & CFA_BITMAPORICON) w = v.icon_size.cx > 0 ? v.icon_size.cx : 16;
        w = std::max<LONG>(w, text_width(f, v.columns[c].title.c_str(), LONG(v.columns[c].title.size())));
        for (const container_row& r : v.rows)
          w = std::max<LONG>(w, text_width(f, r.cells[c].c_str(), LONG(r.cells[c].size())));
      }
      at += w + 12;
    }
    x.push_back(at);
  }
  LONG y = p.rect.yTop - kBorder;
  if (v.title_height > 0) {
    // Using x is valid here: a title band exists only in the details view, and with at least one
    // column there x has been filled.
    for (size_t c = 0; c < v.columns.size(); ++c)
      p.text(RECTL{x[c], y - v.title_height, x[c + 1] - 6, y}, v.columns[c].title, CLR_BLACK, DT_LEFT | DT_VCENTER);
    y -= v.title_height;
    p.line(kBorder, y, right, y, CLR_DARKGRAY);
  }
  // Stops before a row that would cross the bottom border, so only whole rows are drawn.
  for (LONG i = v.top; i < n && y - v.row_height >= kBorder; ++i) {
    const container_row& r = v.rows[i];
    RECTL row{kBorder, y - v.row_height, right, y};
    bool sel = (r.attributes & CRA_SELECTED) != 0;
    // The background goes first, as it would cover the text, and the text colour is switched to
    // stay readable on it.
    if (sel) p.fill(row, CLR_DARKBLUE);
    LONG fg = sel ? CLR_WHITE : CLR_BLACK;
    if (detail) {
      for (size_t c = 0; c < v.columns.size(); ++c) {
        if (v.columns[c].flData & CFA_BITMAPORICON) {
          if (r.values[c] != 0) WinDrawPointer(p.hps, x[c], row.yBottom + 2, r.values[c], DP_MINI);
        } else {
          p.text(RECTL{x[c], row.yBottom, x[c + 1] - 6, row.yTop}, r.cells[c], fg, DT_LEFT | DT_VCENTER);
        }
      }
    } else {
      p.text(RECTL{row.xLeft + 4, row.yBottom, row.xRight, row.yTop}, r.text, fg, DT_LEFT | DT_VCENTER);
    }
    if (focused && (r.attributes & CRA_CURSORED))
      p.focus_frame(row, (r.attributes & CRA_SELECTED) ? CLR_WHITE : CLR_BLACK);
    y -= v.row_height;
  }
  if (detail) {
    // Vertical separators after the columns that ask for one, title to bottom.
    for (size_t c = 0; c < v.columns.size(); ++c)
      if (v.columns[c].flData & CFA_SEPARATOR)
        p.line(x[c + 1] - 6, kBorder, x[c + 1] - 6, p.rect.yTop - kBorder - 1, CLR_DARKGRAY);
  }
}

// Key releases and keys without a meaning here go to WinDefWindowProc. Enter is handled even
// without a cursor, Space only with one.
MRESULT container_key(HWND hwnd, container_state& s, MPARAM mp1, MPARAM mp2) {
  key_event k = key_of(mp1, mp2);
  if (k.up()) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  if (k.is_enter()) {
    notify_enter(hwnd, s.cursor, true);
    return MRFROMLONG(TRUE);
  }
  if (k.is_space() && s.cursor) {
    user_select(hwnd, s, s.cursor, true);
    return MRFROMLONG(TRUE);
  }
  if (!(k.flags & KC_VIRTUALKEY) || s.records.empty()) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  // With no cursor the current index is -1.
  LONG n = static_cast<LONG>(s.records.size()), c = s.cursor ? s.index_of(s.cursor) : -1;
  std::optional<LONG> target = cursor_key_target(k.vkey, c, n, rows_visible(hwnd, s));
  if (!target) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
  // Keeps the target inside the list: with 10 records, a target of 12 becomes 9.
  LONG to = std::clamp<LONG>(*target, 0, n - 1);
  // In a multiple-selection container the keys move only the cursor and Space does the selecting;
  // in the others the selection follows the cursor.
  if (selection_style(hwnd) == CCS_MULTIPLESEL)
    notify_emphasis(hwnd, set_emphasis(hwnd, s, s.records[to], true, CRA_CURSORED));
  else
    user_select(hwnd, s, s.records[to], false);
  return MRFROMLONG(TRUE);
}

MRESULT container_message(HWND hwnd, container_state& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case CM_ALLOCRECORD:
      return alloc_records(s, LONGFROMMP(mp1), SHORT1FROMMP(mp2));
    case CM_INSERTRECORD:
      return insert_records(hwnd, s, static_cast<PRECORDCORE>(PVOIDFROMMP(mp1)),
                            static_cast<PRECORDINSERT>(PVOIDFROMMP(mp2)));
    case CM_REMOVERECORD:
      return remove_records(hwnd, s, static_cast<PRECORDCORE*>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
    case CM_FREERECORD: {
      auto* list = static_cast<PRECORDCORE*>(PVOIDFROMMP(mp1));
      USHORT n = SHORT1FROMMP(mp2);
      if (list == nullptr) return MRFROMLONG(FALSE);
      // All entries are checked before the first is freed. A record that is still inserted is
      // refused, as the list would otherwise point to freed memory.
      for (USHORT i = 0; i < n; ++i)
        if (!s.owns(list[i]) || s.index_of(list[i]) >= 0) return MRFROMLONG(FALSE);
      change_state(s, [&](auto& st) {
        for (USHORT i = 0; i < n; ++i) st.release(list[i]);
      });
      return MRFROMLONG(TRUE);
    }
    case CM_ALLOCDETAILFIELDINFO:
      return alloc_fields(s, SHORT1FROMMP(mp1));
    case CM_INSERTDETAILFIELDINFO:
      return insert_fields(hwnd, s, static_cast<PFIELDINFO>(PVOIDFROMMP(mp1)),
                           static_cast<PFIELDINFOINSERT>(PVOIDFROMMP(mp2)));
    case CM_REMOVEDETAILFIELDINFO:
      return remove_fields(hwnd, s, static_cast<PFIELDINFO*>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
    case CM_FREEDETAILFIELDINFO: {
      auto* list = static_cast<PFIELDINFO*>(PVOIDFROMMP(mp1));
      USHORT n = SHORT1FROMMP(mp2);
      if (list == nullptr) return MRFROMLONG(FALSE);
      // As for records: every column must be owned and already removed, or none is freed.
      for (USHORT i = 0; i < n; ++i)
        if (!s.owns(list[i]) || s.field_index(list[i]) >= 0) return MRFROMLONG(FALSE);
      change_state(s, [&](auto& st) {
        for (USHORT i = 0; i < n; ++i) st.release(list[i]);
      });
      return MRFROMLONG(TRUE);
    }
    case CM_QUERYDETAILFIELDINFO: {
      USHORT cmd = SHORT1FROMMP(mp2);
      if (s.fields.empty()) return 0;
      if (cmd == CMA_FIRST) return MRFROMP(s.fields.front());
      if (cmd == CMA_LAST) return MRFROMP(s.fields.back());
      LONG i = s.field_index(static_cast<PFIELDINFO>(PVOIDFROMMP(mp1)));
      if (i < 0) return 0;
      // A command other than next or previous leaves the index as it is and returns the given
      // column itself.
      i += cmd == CMA_NEXT ? 1 : cmd == CMA_PREV ? -1 : 0;
      return i >= 0 && i < static_cast<LONG>(s.fields.size()) ? MRFROMP(s.fields[i]) : 0;
    }
    case CM_SETCNRINFO:
      return set_info(hwnd, s, static_cast<const CNRINFO*>(PVOIDFROMMP(mp1)), LONGFROMMP(mp2));
    case CM_QUERYCNRINFO: {
      auto* out = static_cast<BYTE*>(PVOIDFROMMP(mp1));
      // Copies no more than the caller's buffer size or the structure's size, whichever is less,
      // and returns the number of bytes copied.
      size_t n = std::min<size_t>(SHORT1FROMMP(mp2), sizeof(CNRINFO));
      if (out == nullptr) return 0;
      std::memcpy(out, &s.info, n);
      return MRFROMLONG(n);
    }
    case CM_QUERYRECORD:
      return query_record(s, static_cast<PRECORDCORE>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2));
    case CM_QUERYRECORDEMPHASIS:
      return query_emphasis(s, static_cast<PRECORDCORE>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2));
    case CM_SETRECORDEMPHASIS: {
      auto* rec = static_cast<PRECORDCORE>(PVOIDFROMMP(mp1));
      // This check must come first, because set_emphasis writes to the record. The low half of mp2
      // switches the bits on or off, the high half says which.
      if (s.index_of(rec) < 0) return MRFROMLONG(FALSE);
      notify_emphasis(hwnd, set_emphasis(hwnd, s, rec, SHORT1FROMMP(mp2) != 0, SHORT2FROMMP(mp2)));
      return MRFROMLONG(TRUE);
    }
    // These repaint the whole window; the parameters are not looked at.
    case CM_INVALIDATERECORD:
    case CM_INVALIDATEDETAILFIELDINFO:
    case CM_ARRANGE:
      invalidate(hwnd);
      return MRFROMLONG(TRUE);
    case CM_QUERYRECORDRECT: {
      auto* out = static_cast<PRECTL>(PVOIDFROMMP(mp1));
      auto* q = static_cast<PQUERYRECORDRECT>(PVOIDFROMMP(mp2));
      if (out == nullptr || q == nullptr) return MRFROMLONG(FALSE);
      return MRFROMLONG(container_record_rect(hwnd, q->pRecord, out));
    }
    case WM_BUTTON1DOWN: {
      WinSetFocus(HWND_DESKTOP, hwnd);
      POINTL pt = mouse_point(mp1);
      RECTL r;
      WinQueryWindowRect(hwnd, &r);
      LONG rows = rows_visible(hwnd, s), n = static_cast<LONG>(s.records.size());
      // The same condition and edge as in paint, so the strip counts as a scroll bar only while
      // one is drawn. Such a click scrolls and leaves cursor and selection alone.
      if (n > rows && pt.x >= r.xRight - kBorder - kScrollBarWidth) {
        change_state(s, [&](auto& st) {
          RECTL bar{r.xRight - kBorder - kScrollBarWidth, kBorder, r.xRight - kBorder,
                    r.yTop - kBorder - title_height(hwnd, st)};
          st.top = scroll_bar_click(bar, pt.y, st.top, rows, n);
        });
        invalidate(hwnd);
        return MRFROMLONG(TRUE);
      }
      PRECORDCORE rec = record_at(hwnd, s, pt);
      bool ctrl = (SHORT2FROMMP(mp2) & KC_CTRL) != 0;
      // In a multiple-selection container a plain click already toggles; elsewhere it takes Ctrl.
      // A click on empty space changes nothing.
      if (rec) user_select(hwnd, s, rec, selection_style(hwnd) == CCS_MULTIPLESEL || ctrl);
      return MRFROMLONG(TRUE);
    }
    case WM_BUTTON1DBLCLK: {
      PRECORDCORE rec = record_at(hwnd, s, mouse_point(mp1));
      // A record that is already selected is left alone, so a double click on it does not drop the
      // other selected records of an extended container.
      if (rec && !(rec->flRecordAttr & CRA_SELECTED)) user_select(hwnd, s, rec, false);
      notify_enter(hwnd, rec, false);
      return MRFROMLONG(TRUE);
    }
    case WM_CONTEXTMENU: {
      PRECORDCORE rec = record_at(hwnd, s, mouse_point(mp1));
      // The record is null if the point is on no record, and the owner is still told.
      notify_owner(hwnd, CN_CONTEXTMENU, MPFROMP(rec));
      return MRFROMLONG(TRUE);
    }
    case WM_BUTTON2DOWN:
      WinSetFocus(HWND_DESKTOP, hwnd);
      return MRFROMLONG(TRUE);
    case WM_BUTTON2UP:
      // Releasing the second button is turned into the context menu message, handled above with
      // the same mouse position.
      return WinSendMsg(hwnd, WM_CONTEXTMENU, mp1, MPFROMLONG(FALSE));
    case WM_CHAR:
      return container_key(hwnd, s, mp1, mp2);
    case WM_VSCROLL: {  // the wheel
      LONG rows = rows_visible(hwnd, s), n = static_cast<LONG>(s.records.size());
      // Moves only the view; the cursor may scroll out of sight.
      change_state(s, [&](auto& st) { st.top = scroll_command(st.top, rows, n, SHORT2FROMMP(mp2)); });
      invalidate(hwnd);
      return nullptr;
    }
    default:
      return control_default(hwnd, msg, mp1, mp2, paint, focus_codes{CN_SETFOCUS, CN_KILLFOCUS});
  }
}

// CS_SIZEREDRAW repaints the window when its size changes, which is needed because the row count
// and the scroll bar depend on it.
PM_SYSTEM_CLASS(container_class, WC_CONTAINER, (control_proc<container_state, container_message>), CS_SIZEREDRAW, 16);

// Test action: the user moves the cursor to the record with that text and
// presses Enter.
bool open_action(HWND hwnd, const char* text) {
  container_state* s = state_of<container_state>(hwnd);
  if (s == nullptr || text == nullptr) return false;
  for (PRECORDCORE r : std::vector<PRECORDCORE>(s->records)) {
    if (record_text(*s, r) != text) continue;
    WinSetFocus(HWND_DESKTOP, hwnd);
    user_select(hwnd, *s, r, false);
    notify_enter(hwnd, r, true);
    return true;
  }
  return false;
}
PM_TEST_ACTION(container_open, WC_CONTAINER, "open", open_action);

}  // namespace

// Fills the view with the text of titles and cells as strings, so that a caller can draw without
// following the records' pointers.
bool container_view_of(HWND hwnd, container_view* out) {
  LONG lh = line_height(hwnd);
  return read_state<container_state>(hwnd, WC_CONTAINER, out, [&](const container_state& s) {
    out->columns.clear();
    for (const FIELDINFO* f : s.fields) {
      container_column c;
      c.flData = f->flData;
      c.flTitle = f->flTitle;
      const char* t = static_cast<const char*>(f->pTitleData.get());
      // For a bitmap title the data is not a string and must not be read as one.
      if (t && !(f->flTitle & CFA_BITMAPORICON)) c.title = t;
      c.offStruct = f->offStruct;
      c.width = f->cxWidth;
      out->columns.push_back(c);
    }
    out->rows.clear();
    for (const RECORDCORE* r : s.records) {
      container_row row;
      row.record = const_cast<PRECORDCORE>(r);
      row.attributes = r->flRecordAttr;
      row.text = record_text(s, r);
      for (const FIELDINFO* f : s.fields) {
        ULONG v = 0;
        // The four bytes of the slot must lie within the record's block. In a block of 100 bytes
        // offset 96 is read, while 97 leaves the value at 0.
        if ((f->flData & CFA_DATAMASK) && f->offStruct + 4 <= s.size_of(r)) v = cnr_record_slot(r, f->offStruct);
        // One value and one cell are added for each column, even if empty, because paint indexes
        // both by column number.
        row.values.push_back(v);
        row.cells.push_back(cell_text(f, v));
      }
      out->rows.push_back(std::move(row));
    }
    out->window_attributes = s.info.flWindowAttr;
    out->icon_size = s.info.slBitmapOrIcon;
    out->top = s.top;
    // These heights repeat the formulas of title_height and row_height. A change must be made in
    // both places, or clicks would hit other rows than the ones drawn.
    bool titles = (s.info.flWindowAttr & CV_DETAIL) && (s.info.flWindowAttr & CA_DETAILSVIEWTITLES);
    out->title_height = titles ? lh + 6 : 0;
    LONG icon = s.info.slBitmapOrIcon.cy > 0 ? s.info.slBitmapOrIcon.cy : 32;
    if (s.info.flWindowAttr & CV_MINI) icon = std::min<LONG>(icon, 16);
    bool icons = (s.info.flWindowAttr & CV_ICON) || (s.info.flWindowAttr & CV_DETAIL);
    out->row_height = std::max(icons ? icon : 0, lh) + 4;
    const char* title = s.info.pszCnrTitle;
    out->title = title ? title : "";
  });
}

// The lock covers the whole lookup. The result is null for another window class, a window without
// state or a point on no record.
PRECORDCORE container_record_at(HWND hwnd, LONG x, LONG y) {
  if (!is_class(hwnd, WC_CONTAINER)) return nullptr;
  control_guard hold(control_lock());
  container_state* s = state_of<container_state>(hwnd);
  return s ? record_at(hwnd, *s, POINTL{x, y}) : nullptr;
}

// Uses the same snapshot and row layout as paint, and returns false without writing to out if the
// record is not inserted or not fully in view.
bool container_record_rect(HWND hwnd, PRECORDCORE record, RECTL* out) {
  container_view v;
  if (out == nullptr || !container_view_of(hwnd, &v)) return false;
  for (LONG i = 0; i < static_cast<LONG>(v.rows.size()); ++i) {
    if (v.rows[i].record != record) continue;
    RECTL r;
    WinQueryWindowRect(hwnd, &r);
    // With a window top of 200, no titles, rows of 36 and the view at record 2, record 3 has its
    // top at 162 and its bottom at 126.
    LONG top = r.yTop - kBorder - v.title_height - (i - v.top) * v.row_height;
    if (i < v.top || top - v.row_height < r.yBottom + kBorder) return false;
    *out = RECTL{r.xLeft + kBorder, top - v.row_height, r.xRight - kBorder, top};
    return true;
  }
  return false;
}

}  // namespace pm
