// A GUI thread for control tests: a queue, a visible top-level owner
// window that records the notifications its controls send, and helpers to
// drive controls through the input path.
#pragma once

#include <gtest/gtest.h>
#include <os2.h>
#include <os2test_ctl.h>
#include <os2test_pm.h>

#include <string>
#include <vector>

#include "controls.h"
#include "pump.h"

namespace ctltest {

using testsupport::pump;

// A text as a message parameter.
inline MPARAM mptext(const char* s) { return MPFROMP(const_cast<char*>(s)); }

// One notification or command as the owner saw it.
struct note {
  ULONG msg;  // WM_COMMAND, WM_CONTROL, WM_HELP
  USHORT id;
  USHORT code;  // WM_CONTROL: notification code; WM_COMMAND: source
  MPARAM mp2;
  bool operator==(const note& o) const { return msg == o.msg && id == o.id && code == o.code; }
};

inline std::vector<note>& notes() {
  static std::vector<note> n;
  return n;
}

// What the owner saw of one control: codes in order.
inline std::vector<USHORT> codes_of(USHORT id, ULONG msg = WM_CONTROL) {
  std::vector<USHORT> out;
  for (const note& n : notes())
    if (n.id == id && n.msg == msg) out.push_back(n.code);
  return out;
}

inline MRESULT owner_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND || msg == WM_CONTROL || msg == WM_HELP)
    notes().push_back(note{msg, SHORT1FROMMP(mp1), msg == WM_CONTROL ? SHORT2FROMMP(mp1) : SHORT1FROMMP(mp2), mp2});
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The texts a window's picture draws (after its WM_PAINT).
inline std::vector<std::string> painted_texts(HWND h) {
  pm::window_view all = pm::snapshot();
  std::vector<std::string> out;
  if (const pm::window_view* v = pm::find_view(all, h))
    for (const pm::draw_op& op : v->picture)
      if (op.kind == pm::draw_kind::text) out.push_back(op.text);
  return out;
}

class gui : public ::testing::Test {
 protected:
  testsupport::pm_thread thread;
  HAB hab = thread.hab;
  HMQ hmq = thread.hmq;
  HWND owner = 0;

  void SetUp() override {
    notes().clear();
    ASSERT_TRUE(WinRegisterClass(hab, "ctltest.owner", owner_proc, 0, 8));
    owner = WinCreateWindow(HWND_DESKTOP, "ctltest.owner", "owner", WS_VISIBLE, 100, 100, 500, 400, 0, HWND_TOP, 1,
                            nullptr, nullptr);
    ASSERT_NE(owner, 0u);
  }
  void TearDown() override {
    WinDestroyWindow(owner);
    pump(hab);
  }
  // A visible control inside the owner window, owned by it.
  HWND make(PCSZ cls, ULONG style, USHORT id, PCSZ text = "", LONG x = 10, LONG y = 10, LONG cx = 200, LONG cy = 100,
            PVOID ctl_data = nullptr) {
    return WinCreateWindow(owner, cls, text, WS_VISIBLE | style, x, y, cx, cy, owner, HWND_TOP, id, ctl_data, nullptr);
  }
  static LONG line_height_of(HWND w) { return pm::line_height(w); }
  MRESULT send(HWND w, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr) { return WinSendMsg(w, msg, mp1, mp2); }
  LONG sendl(HWND w, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr) {
    return static_cast<LONG>(LONGFROMMR(WinSendMsg(w, msg, mp1, mp2)));
  }
  std::string text(HWND w) {
    char buf[8192];
    WinQueryWindowText(w, sizeof buf, buf);
    return buf;
  }
  // Focus, then keys through the input path, then dispatch.
  void type_into(HWND w, const char* s) {
    WinSetFocus(HWND_DESKTOP, w);
    os2test::type(s);
    pump(hab);
  }
  void key_into(HWND w, const char* name) {
    WinSetFocus(HWND_DESKTOP, w);
    os2test::key(name);
    pump(hab);
  }
  // Mouse click (or double click) at a point of the window's coordinates.
  void click_at(HWND w, LONG x, LONG y, bool twice = false) {
    RECTL r = pm::desktop_rect(w);
    os2test::move_pointer(r.xLeft + x, r.yBottom + y);
    if (twice) {
      pm::input_mouse_double_click(1);  // down, up, double click, up
    } else {
      os2test::mouse_down();
      os2test::mouse_up();
    }
    pump(hab);
  }
};

}  // namespace ctltest
