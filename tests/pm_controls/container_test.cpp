// The container: columns and records with their 32-bit layout, emphasis,
// CN_ENTER on Enter and double click.
#include <cstddef>
#include <cstring>

#include "fixture.h"

namespace {

using ctltest::codes_of;
using ctltest::note;
using ctltest::notes;
using testsupport::pump;

// The record layout other code relies on: the data area starts at 56.
static_assert(offsetof(RECORDCORE, preccNextRecord) == 16 && offsetof(RECORDCORE, pszIcon) == 20 &&
                  offsetof(RECORDCORE, pszText) == 44 && offsetof(RECORDCORE, pszName) == 48,
              "RECORDCORE fields at their OS/2 offsets");
static_assert(offsetof(FIELDINFO, offStruct) == 16 && offsetof(CNRINFO, flWindowAttr) == 20 &&
                  offsetof(CNRINFO, xVertSplitbar) == 88,
              "FIELDINFO and CNRINFO fields at their OS/2 offsets");

class container : public ctltest::gui {
 protected:
  HWND cnr = 0;
  char names[3][8] = {"..", "TOOLS", "DOCS"};  // PSZ slots take writable texts, as on OS/2
  PRECORDCORE first = nullptr;

  // Two columns (icon at 56, file name at 60) and three records, the way
  // the toolkit sets up its file container.
  void SetUp() override {
    gui::SetUp();
    cnr = make(WC_CONTAINER, CCS_SINGLESEL | CCS_AUTOPOSITION | CCS_READONLY, 120, "", 10, 10, 300, 300);
    auto* f = static_cast<PFIELDINFO>(PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCDETAILFIELDINFO, MPFROMLONG(2), 0)));
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->pNextFieldInfo.get(), nullptr);
    EXPECT_EQ(f->cb, 32u);
    const ULONG attrs[2] = {CFA_BITMAPORICON | CFA_SEPARATOR | CFA_HORZSEPARATOR | CFA_CENTER,
                            CFA_STRING | CFA_HORZSEPARATOR | CFA_LEFT};
    static char titles[2][10] = {"Icon", "Filename"};
    PFIELDINFO c = f;
    for (int i = 0; i < 2; ++i, c = c->pNextFieldInfo) {
      c->flData = attrs[i];
      c->flTitle = CFA_FITITLEREADONLY;
      c->pTitleData = titles[i];
      c->offStruct = 56 + 4 * i;
    }
    FIELDINFOINSERT fi{};
    fi.cb = sizeof fi;
    fi.pFieldInfoOrder = PTR32<FIELDINFO>::from_raw(CMA_FIRST);  // the raw form; records use the pointer form
    fi.cFieldInfoInsert = 2;
    EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTDETAILFIELDINFO, MPFROMP(f), MPFROMP(&fi))), 2u);
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.flWindowAttr = CA_DETAILSVIEWTITLES | CV_MINI | CV_DETAIL;
    ci.slBitmapOrIcon = SIZEL{16, 16};
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR | CMA_SLBITMAPORICON));

    first = static_cast<PRECORDCORE>(PVOIDFROMMR(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(8), MPFROMLONG(3))));
    ASSERT_NE(first, nullptr);
    PRECORDCORE r = first;
    for (int i = 0; i < 3; ++i, r = r->preccNextRecord) {
      ASSERT_NE(r, nullptr);
      r->cb = 56 + 8;
      ULONG icon = 3810 + i;
      PSZ32 name = names[i];
      std::memcpy(reinterpret_cast<BYTE*>(r) + 56, &icon, 4);
      std::memcpy(reinterpret_cast<BYTE*>(r) + 60, &name, 4);
      r->pszIcon = r->pszName = r->pszText = names[i];
    }
    EXPECT_EQ(r, nullptr);  // the chain ends after three
    RECORDINSERT ri{};
    ri.cb = sizeof ri;
    ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
    ri.zOrder = CMA_TOP;
    ri.fInvalidateRecord = TRUE;
    ri.cRecordsInsert = 3;
    EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&ri))), 3u);
  }
  PRECORDCORE record(int i) {
    PRECORDCORE r = first;
    while (i-- > 0) r = r->preccNextRecord;
    return r;
  }
};

TEST(ptr32, pointers_round_trip_and_small_values_stand_for_themselves) {
  char a[] = "a", b[] = "b";
  PSZ32 pa = a, pb = b, pa2 = a;
  EXPECT_EQ(pa.raw(), pa2.raw());  // one value per address
  EXPECT_NE(pa.raw(), pb.raw());
  EXPECT_EQ(static_cast<char*>(pa), a);
  EXPECT_EQ(PSZ32(nullptr).raw(), 0u);
  EXPECT_EQ(PTR32<RECORDCORE>(reinterpret_cast<PRECORDCORE>(CMA_END)).raw(), ULONG(CMA_END));
  EXPECT_EQ(PTR32<RECORDCORE>::from_raw(CMA_END).get(), reinterpret_cast<PRECORDCORE>(CMA_END));
  EXPECT_EQ(PSZ32::from_raw(0xFFFFFFF0u).get(), nullptr);  // never handed out
}

TEST_F(container, columns_and_data_area_are_read_at_their_offsets) {
  pm::container_view v;
  ASSERT_TRUE(pm::container_view_of(cnr, &v));
  ASSERT_EQ(v.columns.size(), 2u);
  EXPECT_EQ(v.columns[0].title, "Icon");
  EXPECT_EQ(v.columns[1].title, "Filename");
  EXPECT_EQ(v.columns[1].offStruct, 60u);
  ASSERT_EQ(v.rows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(v.rows[i].values[0], ULONG(3810 + i));  // icon handle at byte 56
    EXPECT_EQ(v.rows[i].cells[1], names[i]);          // file name pointer at byte 60
    EXPECT_EQ(v.rows[i].text, names[i]);
  }
  EXPECT_GT(v.title_height, 0);
  // Records by order.
  EXPECT_EQ(PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORD, 0, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))), first);
  EXPECT_EQ(PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(record(1)), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))),
            record(2));
  EXPECT_EQ(PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(record(2)), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))),
            nullptr);
  CNRINFO ci{};
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci))), 92u);
  EXPECT_EQ(ci.cRecords, 3u);
  EXPECT_EQ(ci.cFields, 2u);
  EXPECT_EQ(ci.flWindowAttr, ULONG(CA_DETAILSVIEWTITLES | CV_MINI | CV_DETAIL));
}

TEST_F(container, emphasis_follows_the_selection_style) {
  auto selected = [&](PRECORDCORE after) {
    return static_cast<PRECORDCORE>(
        PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(after), MPFROMSHORT(CRA_SELECTED))));
  };
  PRECORDCORE from_first = reinterpret_cast<PRECORDCORE>(CMA_FIRST);
  EXPECT_EQ(selected(from_first), nullptr);
  WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(record(0)), MPFROM2SHORT(TRUE, CRA_SELECTED));
  WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(record(2)), MPFROM2SHORT(TRUE, CRA_SELECTED));
  EXPECT_EQ(selected(from_first), record(2));  // single selection: the first was deselected
  EXPECT_EQ(selected(record(2)), nullptr);
  EXPECT_EQ(codes_of(120), (std::vector<USHORT>{CN_EMPHASIS, CN_EMPHASIS, CN_EMPHASIS}));
  // Extended selection, as the directory browser sets it: the style bits
  // change after creation.
  WinSetWindowBits(cnr, QWL_STYLE, CCS_EXTENDSEL, CCS_EXTENDSEL | CCS_SINGLESEL);
  WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(record(0)), MPFROM2SHORT(TRUE, CRA_SELECTED));
  EXPECT_EQ(selected(from_first), record(0));
  EXPECT_EQ(selected(record(0)), record(2));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(nullptr), MPFROM2SHORT(TRUE, CRA_SELECTED))),
            ULONG(FALSE));
  // By the pointer, in the extended container: a click selects just the
  // record, Ctrl+click adds one.
  auto click = [&](int i, USHORT kc) {
    RECTL r;
    ASSERT_TRUE(pm::container_record_rect(cnr, record(i), &r));
    WinSendMsg(cnr, WM_BUTTON1DOWN, MPFROM2SHORT(r.xLeft + 5, r.yBottom + 2), MPFROM2SHORT(HT_NORMAL, kc));
  };
  click(1, 0);
  EXPECT_EQ(selected(from_first), record(1));
  EXPECT_EQ(selected(record(1)), nullptr);
  click(2, KC_CTRL);
  EXPECT_EQ(selected(record(1)), record(2));
  click(1, KC_CTRL);
  EXPECT_EQ(selected(from_first), record(2));
  EXPECT_EQ(PVOIDFROMMR(WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(from_first), MPFROMSHORT(CRA_CURSORED))),
            record(1));
  WinSendMsg(cnr, CM_INVALIDATERECORD, 0, 0);
}

// The owner's CN_ENTER notifications, read while they are sent.
std::vector<std::pair<ULONG, std::string>> g_entered;
MRESULT enter_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == CN_ENTER) {
    auto* n = static_cast<PNOTIFYRECORDENTER>(PVOIDFROMMP(mp2));
    const char* t = n->pRecord ? static_cast<const char*>(n->pRecord->pszIcon) : nullptr;
    g_entered.emplace_back(n->fKey, t ? t : "(none)");
  }
  return ctltest::owner_proc(hwnd, msg, mp1, mp2);
}

TEST_F(container, enter_and_double_click_send_cn_enter_with_the_record) {
  g_entered.clear();
  PFNWP old = WinSubclassWindow(owner, enter_proc);
  ASSERT_NE(old, nullptr);
  // Enter on the cursored record: the cursor starts on the first record.
  key_into(cnr, "Enter");
  key_into(cnr, "Down");
  key_into(cnr, "Enter");
  // A double click on the third record's row.
  RECTL r;
  ASSERT_TRUE(pm::container_record_rect(cnr, record(2), &r));
  click_at(cnr, (r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2, true);
  EXPECT_EQ(pm::container_record_at(cnr, (r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2), record(2));
  // A double click below the records: no record.
  click_at(cnr, 20, 8, true);
  // The test action: Enter on a record by its text.
  EXPECT_TRUE(os2test::open_record(cnr, "TOOLS"));
  EXPECT_FALSE(os2test::open_record(cnr, "MISSING"));
  EXPECT_EQ(g_entered, (std::vector<std::pair<ULONG, std::string>>{
                           {TRUE, ".."}, {TRUE, "TOOLS"}, {FALSE, "DOCS"}, {FALSE, "(none)"}, {TRUE, "TOOLS"}}));
  WinSubclassWindow(owner, old);
}

TEST_F(container, records_are_removed_and_freed_and_foreign_ones_refused) {
  // A record of another container cannot be inserted here.
  HWND other = make(WC_CONTAINER, 0, 121, "", 320, 10, 100, 100);
  auto* foreign = static_cast<PRECORDCORE>(PVOIDFROMMR(WinSendMsg(other, CM_ALLOCRECORD, 0, MPFROMLONG(1))));
  ASSERT_NE(foreign, nullptr);
  RECORDINSERT ri{};
  ri.cb = sizeof ri;
  ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_FIRST);
  ri.cRecordsInsert = 1;
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(foreign), MPFROMP(&ri))), 0u);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(first), MPFROMP(&ri))), 0u);  // already in
  ri.cb = 20;  // a short structure is refused
  EXPECT_EQ(LONGFROMMR(WinSendMsg(other, CM_INSERTRECORD, MPFROMP(foreign), MPFROMP(&ri))), 0u);
  // Remove one, then all with CMA_FREE (what zt_container_clear sends).
  PRECORDCORE one = record(1);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_REMOVERECORD, MPFROMP(&one), MPFROM2SHORT(1, CMA_INVALIDATE))), 2u);
  EXPECT_EQ(static_cast<LONG>(LONGFROMMR(WinSendMsg(cnr, CM_REMOVERECORD, MPFROMP(&one), MPFROM2SHORT(1, 0)))), -1);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_REMOVERECORD, 0, MPFROMLONG(0x00030000))), 0u);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_REMOVERECORD, 0, MPFROMLONG(0x00030000))), 0u);  // empty: nothing
  pm::container_view v;
  ASSERT_TRUE(pm::container_view_of(cnr, &v));
  EXPECT_TRUE(v.rows.empty());
  // The removed but not freed record can come back.
  ri.cb = sizeof ri;
  EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(one), MPFROMP(&ri))), 1u);
}

}  // namespace
