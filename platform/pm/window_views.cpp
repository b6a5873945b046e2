// Views of the window tree for the display and tests, test actions of
// controls, and the os2test driving functions.
#include <atomic>
#include <cstdio>
#include <cstring>

#include <os2test_pm.h>

#include "ws_internal.h"

namespace pm {

namespace {

// Reads only the window's own parameter, unlike color_param, which also searches the owners. A
// value shorter than 4 bytes counts as unset and gives CLR_DEFAULT. The caller holds ws().lock.
LONG param_locked(window* w, ULONG id) {
  auto it = w->pres.find(id);
  if (it == w->pres.end() || it->second.size() < 4) return CLR_DEFAULT;
  LONG c;
  std::memcpy(&c, it->second.data(), 4);
  return c;
}

// Copies one window and, by recursion, its subtree into v, so the result holds no pointer to a
// live window record. origin is the parent's place on the desktop. A 30x40 window at 10,20 in a
// parent at 100,100 gets in_parent 10,20,40,60 and on_desktop 110,120,140,160.
void view_locked(window* w, POINTL origin, window_view& v) {
  v.hwnd = w->hwnd;
  v.class_name = w->class_name;
  v.id = w->id;
  v.text = w->text;
  v.style = w->style;
  v.in_parent = RECTL{w->x, w->y, w->x + w->cx, w->y + w->cy};
  POINTL o{origin.x + w->x, origin.y + w->y};
  // The two roots start their own coordinate space, so children of either are placed from 0,0.
  if (w->hwnd == HWND_DESKTOP_WINDOW || w->hwnd == HWND_OBJECT_WINDOW) o = POINTL{0, 0};
  v.on_desktop = RECTL{o.x, o.y, o.x + w->cx, o.y + w->cy};
  v.visible = (w->style & WS_VISIBLE) != 0;
  v.enabled = !(w->style & WS_DISABLED);
  v.fore = param_locked(w, PP_FOREGROUNDCOLORINDEX);
  v.back = param_locked(w, PP_BACKGROUNDCOLORINDEX);
  auto f = w->pres.find(PP_FONTNAMESIZE);
  // The stored bytes need not end in a NUL; strnlen stops at the value's size in that case.
  if (f != w->pres.end())
    v.font = std::string(reinterpret_cast<const char*>(f->second.data()),
                         strnlen(reinterpret_cast<const char*>(f->second.data()), f->second.size()));
  v.icon = w->icon;
  v.picture = w->picture;
  for (HWND c : w->children) {
    window* cw = find(c);
    // A window stays in its parent's list while its WM_DESTROY messages go out, so those under
    // destruction are skipped here.
    if (!cw || cw->destroying) continue;
    v.children.emplace_back();
    // The reference to back() stays valid because the recursion grows only the new view's own
    // child list, not this one.
    view_locked(cw, o, v.children.back());
  }
}

struct action_table {
  std::mutex lock;
  std::map<std::pair<std::string, std::string>, test_action> actions;
};
// Built on first use and never freed, so registration works during static initialisation and
// lookups still work while the process exits.
action_table& actions() {
  static action_table* t = new action_table;
  return *t;
}

}  // namespace

// The whole tree is copied under one lock, so the view shows a single moment. With with_object the
// object window is added as the desktop's last child, after the real top-level windows.
window_view snapshot(bool with_object) {
  std::lock_guard<std::mutex> lk(ws().lock);
  window_view v;
  view_locked(find(HWND_DESKTOP_WINDOW), POINTL{0, 0}, v);
  if (with_object) {
    v.children.emplace_back();
    view_locked(find(HWND_OBJECT_WINDOW), POINTL{0, 0}, v.children.back());
  }
  return v;
}

uint64_t generation() { return ws().generation.load(); }

// Returns true once the generation differs from seen, at once if it already does, and false on
// timeout. changed_locked raises the counter and notifies under this same lock, so a change cannot
// slip in between the test and the sleep.
bool wait_generation(uint64_t seen, int timeout_ms) {
  std::unique_lock<std::mutex> lk(ws().lock);
  return ws().change_cv.wait_for(lk, std::chrono::milliseconds(timeout_ms),
                                 [&] { return ws().generation.load() != seen; });
}

// The class name goes through class_text, as it does when a class is registered, so the key
// matches what class_of returns. A second registration for the same pair replaces the first.
void register_test_action(PCSZ class_name, PCSZ action, test_action fn) {
  if (!class_name || !action || !fn) return;
  std::lock_guard<std::mutex> lk(actions().lock);
  actions().actions[{class_text(class_name), action}] = fn;
}

test_action find_test_action(const std::string& class_name, const std::string& action) {
  std::lock_guard<std::mutex> lk(actions().lock);
  auto it = actions().actions.find({class_name, action});
  return it == actions().actions.end() ? nullptr : it->second;
}

// Depth-first search by real handle; the HWND_DESKTOP alias must be resolved beforehand. The
// result points into tree and lives only as long as it does.
const window_view* find_view(const window_view& tree, HWND hwnd) {
  if (tree.hwnd == hwnd) return &tree;
  for (const window_view& c : tree.children) {
    if (const window_view* r = find_view(c, hwnd)) return r;
  }
  return nullptr;
}

}  // namespace pm

namespace os2test {

using namespace pm;

// The pm:: prefix is required: an unqualified name would find this function itself and recurse
// without end.
bool wait_idle(int timeout_ms) { return pm::wait_idle(timeout_ms); }

namespace {

std::atomic<void (*)()> input_observer{nullptr};

// Called before input is handed over, once for each user-level action. The acquire load pairs with
// the release store in set_input_observer, so what was written before the observer was set is
// visible to it.
void delivering() {
  if (void (*observer)() = input_observer.load(std::memory_order_acquire)) observer();
}

}  // namespace

void set_input_observer(void (*observer)()) { input_observer.store(observer, std::memory_order_release); }

void move_pointer(LONG x, LONG y) { input_mouse_move(x, y); }
void mouse_down(int button) {
  delivering();
  input_mouse_button(button, true);
}
// No delivering() here: the press that came before has already reported the action.
void mouse_up(int button) { input_mouse_button(button, false); }
void mouse_wheel(int notches) {
  delivering();
  input_mouse_wheel(notches);
}

namespace {

// The window that pointer input at a desktop point reaches, as the input
// path routes it: the capture window while there is one, else by position,
// asking WM_HITTEST.
HWND pointer_target(LONG x, LONG y) {
  {
    std::lock_guard<std::mutex> lk(ws().lock);
    if (ws().capture) return ws().capture;
  }
  std::vector<HWND> skip;
  for (int tries = 0; tries < 64; ++tries) {
    HWND h = 0;
    POINTL o{};
    {
      // The lock covers only the lookup. WM_HITTEST must go out without it, because call_proc
      // takes the same non-recursive mutex.
      std::lock_guard<std::mutex> lk(ws().lock);
      h = window_at_locked(x, y, skip);
      if (window* w = find(h)) o = desktop_origin(w);
    }
    if (!h) return 0;
    // The message carries window coordinates: desktop point 150,130 over a window whose origin is
    // 100,100 is sent as 50,30.
    LONG hit = LONG(LONGFROMMR(WinSendMsg(h, WM_HITTEST, MPFROM2SHORT(SHORT(x - o.x), SHORT(y - o.y)), nullptr)));
    if (hit != HT_TRANSPARENT) return hit == HT_NORMAL ? h : 0;
    // A transparent window is put on the skip list and the search runs again for what lies
    // beneath; the loop gives up after 64 such windows.
    skip.push_back(h);
  }
  return 0;
}

// Fails when the window is hidden, or when its centre would reach another window because of a
// cover or a capture. x and y may be written even then, so use them only on true.
bool centre_of(HWND hwnd, LONG* x, LONG* y) {
  if (!WinIsWindowVisible(hwnd)) return false;
  RECTL r = desktop_rect(hwnd);
  *x = (r.xLeft + r.xRight) / 2;
  *y = (r.yBottom + r.yTop) / 2;
  return pointer_target(*x, *y) == resolve(hwnd);
}

void send_key(USHORT flags, USHORT chr, USHORT vk) { input_char(flags, chr, vk); }

}  // namespace

bool press(HWND hwnd) {
  LONG x, y;
  if (!centre_of(hwnd, &x, &y)) return false;
  delivering();
  // The input functions are called directly rather than through mouse_down, so the observer hears
  // of the click once.
  input_mouse_move(x, y);
  input_mouse_button(1, true);
  input_mouse_button(1, false);
  return true;
}

bool double_click(HWND hwnd) {
  LONG x, y;
  if (!centre_of(hwnd, &x, &y)) return false;
  delivering();
  input_mouse_move(x, y);
  input_mouse_double_click(1);
  return true;
}

void type(const char* text) {
  if (!text || !*text) return;
  delivering();
  // The UCHAR cast keeps bytes above 0x7F from being sign-extended: 0xE9 must become 0x00E9, not
  // 0xFFE9.
  for (const char* p = text; *p; ++p) send_key(KC_CHAR, USHORT(UCHAR(*p)), 0);
}

bool key(const char* name) {
  struct named {
    const char* name;
    USHORT chr;
    USHORT vk;
  };
  static const named keys[] = {
      {"Tab", 9, VK_TAB},         {"Enter", 13, VK_NEWLINE},      {"Space", 32, VK_SPACE},
      {"Escape", 27, VK_ESC},     {"Backspace", 8, VK_BACKSPACE}, {"Delete", 0, VK_DELETE},
      {"Left", 0, VK_LEFT},       {"Right", 0, VK_RIGHT},         {"Up", 0, VK_UP},
      {"Down", 0, VK_DOWN},       {"Home", 0, VK_HOME},           {"End", 0, VK_END},
      {"BackTab", 0, VK_BACKTAB}, {"Alt+F4", 0, VK_F4},
  };
  if (!name) return false;
  for (const named& k : keys) {
    if (std::strcmp(k.name, name) == 0) {
      // Keys with a character code also carry KC_CHAR, and two names imply a modifier: BackTab
      // adds KC_SHIFT and Alt+F4 adds KC_ALT. Enter, for example, gets KC_VIRTUALKEY and KC_CHAR
      // with chr 13.
      USHORT flags =
          KC_VIRTUALKEY | (k.chr ? KC_CHAR : 0) | (k.vk == VK_BACKTAB ? KC_SHIFT : 0) | (k.vk == VK_F4 ? KC_ALT : 0);
      delivering();
      send_key(flags, k.chr, k.vk);
      return true;
    }
  }
  return false;
}

namespace {

// Tests the descendants of v, not v itself, each window before its children and the topmost
// sibling first. A null cls or text matches everything; text must otherwise be equal in full.
void collect(const window_view& v, const char* cls, const char* text, bool visible_only, bool parent_visible,
             std::vector<HWND>& out) {
  for (const window_view& c : v.children) {
    bool vis = parent_visible && c.visible;
    // Leaving here drops the whole subtree, since a child of a hidden window is not on the screen
    // either.
    if (visible_only && !vis) continue;
    if ((!cls || is_class(c.class_name, cls)) && (!text || c.text == text)) out.push_back(c.hwnd);
    collect(c, cls, text, visible_only, vis, out);
  }
}

// A window text on one line of the dump: CR and LF are written as \r and \n.
std::string one_line_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// Writes one line per window, indented two spaces per level, such as 00000010 Name 5 "OK" 10,20
// 30x40 visible. The word at the end reflects the window's own style, not that of its parents.
void dump(const window_view& v, int depth, std::string& out) {
  char handle[16], place[96];
  std::snprintf(handle, sizeof handle, "%08x", unsigned(v.hwnd));
  std::snprintf(place, sizeof place, "%ld,%ld %ldx%ld %s\n", long(v.in_parent.xLeft), long(v.in_parent.yBottom),
                long(v.in_parent.xRight - v.in_parent.xLeft), long(v.in_parent.yTop - v.in_parent.yBottom),
                v.visible ? "visible" : "hidden");
  out.append(size_t(depth) * 2, ' ');
  out += std::string(handle) + " " + v.class_name + " " + std::to_string(unsigned(v.id)) + " \"" +
         one_line_text(v.text) + "\" " + place;
  for (const window_view& c : v.children) dump(c, depth + 1, out);
}

bool run_action(HWND hwnd, const char* action, const char* argument) {
  test_action fn = find_test_action(class_of(hwnd), action);
  if (!fn) return false;
  bool ok = false;
  std::string arg = argument ? argument : "";
  delivering();
  // The lambda borrows ok, fn and arg by reference, so it must have finished by the time
  // run_on_owner returns. The action gets the resolved handle, not an alias.
  if (!run_on_owner(hwnd, [&] { ok = fn(resolve(hwnd), arg.c_str()); })) return false;
  return ok;
}

// Looks for part anywhere in a text, in v first and then in its visible descendants. The
// visibility of v itself is for the caller to check.
bool shows_text(const window_view& v, const char* part) {
  if (v.text.find(part) != std::string::npos) return true;
  for (const window_view& c : v.children) {
    if (c.visible && shows_text(c, part)) return true;
  }
  return false;
}

HWND button_in(const window_view& v, const char* text) {
  for (const window_view& c : v.children) {
    if (!c.visible) continue;
    if (is_class(c.class_name, WC_BUTTON) && c.text == text) return c.hwnd;
    if (HWND h = button_in(c, text)) return h;
  }
  return 0;
}

}  // namespace

std::vector<HWND> find_windows(const char* class_name, const char* text, bool visible_only) {
  std::vector<HWND> out;
  // The object window carries WS_VISIBLE too, so a search for visible windows has to leave its
  // tree out of the snapshot altogether.
  collect(snapshot(!visible_only), class_name, text, visible_only, true, out);
  return out;
}

HWND find_window(const char* class_name, const char* text, bool visible_only) {
  auto v = find_windows(class_name, text, visible_only);
  return v.empty() ? 0 : v.front();
}

HWND wait_for_window(const char* class_name, const char* text, int timeout_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The search comes before the deadline check, so even a timeout of 0 looks once.
    if (HWND h = find_window(class_name, text, true)) return h;
    if (std::chrono::steady_clock::now() >= until) return 0;
    // A change may land between the snapshot and the call to generation() and would then go
    // unnoticed; the 20 ms limit makes the loop look again soon anyway.
    wait_generation(generation(), 20);
  }
}

bool choose_item(HWND list, const char* text) { return run_action(list, "select", text); }
bool open_record(HWND container, const char* text) { return run_action(container, "open", text); }

bool answer(const char* text_part, const char* button_text) {
  if (!text_part || !button_text) return false;
  window_view d = snapshot();
  for (const window_view& top : d.children) {
    if (!top.visible || !shows_text(top, text_part)) continue;
    HWND b = button_in(top, button_text);
    // A window that shows the text but lacks the button does not end the search. Once a button is
    // found, the result of press is final.
    if (b) return press(b);
  }
  return false;
}

std::string dump_tree(HWND root, bool with_object) {
  window_view d = snapshot(with_object);
  // v points into d, so d has to outlive the dump. A root that is absent from the snapshot gives
  // an empty string, as does the object window without with_object.
  const window_view* v = find_view(d, resolve(root));
  std::string out;
  if (v) dump(*v, 0, out);
  return out;
}

}  // namespace os2test
