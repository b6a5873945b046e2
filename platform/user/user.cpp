// The simulated user: plays the steps file on its own thread through the
// platform's input, as a person would: it moves the pointer to a button
// and clicks it, types into the focused window, answers message boxes.
//
// Every step waits, up to the current timeout, until every message queue
// is idle and its target exists. Message boxes with only an OK button
// that neither the current nor the next step answers are pressed at once.
// When the steps are out in an unattended (headless) run, a question or a
// run idle for the timeout ends the process like a failed step: the
// transcript line, failed-step-N.png and exit code 125.
#include <os2.h>
#include <os2crt.h>
#include <os2test_ctl.h>
#include <os2test_pm.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../dos/codepage.h"
#include "../dos/state.h"
#include "controls.h"
#include "display.h"
#include "common/edit_distance.h"
#include "user.h"
#include "window_system.h"

namespace os2user {

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int kExitFailed = 125;
constexpr int kIdleSliceMs = 200;
// A thread that is busy without changing the screen (or blocked in a send
// to one that is) keeps the window system from reporting idle; nothing
// changing on the screen for this long counts as settled as well.
constexpr int kQuietMs = 400;
// An unattended step fails when nothing has run for this long.
constexpr int kStuckMs = 1500;
// Texts of the kind a failed step looked for, listed in its line.
constexpr size_t kNearest = 6;

// Waits up to budget_ms until the queues are idle or the screen has stayed
// unchanged for kQuietMs.
bool settle(int budget_ms) {
  auto until = clock_type::now() + std::chrono::milliseconds(budget_ms);
  for (;;) {
    uint64_t gen = pm::generation();
    if (pm::wait_idle(std::min(kIdleSliceMs, budget_ms))) return true;
    if (!pm::wait_generation(gen, kQuietMs) && pm::generation() == gen) return true;
    if (clock_type::now() >= until) return false;
  }
}

std::string plain(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != '~') out += c;
  }
  return out;
}

bool same_label(const std::string& a, const std::string& b) { return plain(a) == plain(b); }

// The visible windows (with visible ancestors), top of the z-order first,
// depth first, each with its top-level window.
struct seen_window {
  const pm::window_view* view;
  HWND top;
};
void collect_visible(const pm::window_view& v, HWND top, std::vector<seen_window>& out) {
  for (const pm::window_view& c : v.children) {
    if (!c.visible) continue;
    HWND t = top ? top : c.hwnd;
    out.push_back({&c, t});
    collect_visible(c, t, out);
  }
}

struct screen_now {
  pm::window_view desk = pm::snapshot();
  std::vector<seen_window> windows;
  screen_now() { collect_visible(desk, 0, windows); }
};

bool enabled(HWND h) { return WinIsWindowEnabled(h) != FALSE; }

// Result of one attempt at a step.
struct attempt {
  bool done = false;
  std::string why;                // what is missing while not done
  std::vector<std::string> seen;  // texts of that kind on the screen
  std::string wanted;             // the text they are near to ("": the step's last)
};
attempt ok() { return {true, "", {}, ""}; }
attempt missing(const std::string& why, std::vector<std::string> seen = {}) {
  return {false, why, std::move(seen), ""};
}

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The texts nearest to the wanted one first (the same but for case, one
// holding the other, then by edit distance, all case-insensitive), each
// once, at most `most`.
std::vector<std::string> nearest_texts(const std::string& wanted, const std::vector<std::string>& texts, size_t most) {
  const std::string w = lower(wanted);
  std::vector<std::pair<size_t, std::string>> ranked;
  for (const std::string& t : texts) {
    if (t.empty() || std::any_of(ranked.begin(), ranked.end(), [&](const auto& r) { return r.second == t; })) continue;
    const std::string l = lower(t);
    size_t score = l == w                                                               ? 0
                   : (l.find(w) != std::string::npos || w.find(l) != std::string::npos) ? 1
                                                                                        : 2 + edit_distance(l, w);
    ranked.emplace_back(score, t);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (size_t i = 0; i < ranked.size() && i < most; ++i) out.push_back(ranked[i].second);
  return out;
}

namespace {

struct player {
  user_options o;
  size_t current = 0;
  int timeout_ms = 30000;
  const step* playing = nullptr;
  bool armed = false;  // the step being played has delivered input

  static void arm_line(const step& s) { transcript_pending("step " + std::to_string(s.number) + " ok: " + s.shown()); }
  // The step's line, about to deliver its input: written as the input goes
  // (before anything it causes), or cleared when the step delivers none.
  void arm() {
    if (!playing || armed) return;
    arm_line(*playing);
    armed = true;
  }

  // --- message boxes --------------------------------------------------------

  bool expected_by_step(size_t i, const std::string& box_text) const {
    if (i >= o.steps.size()) return false;
    const step& s = o.steps[i];
    return s.verb == "answer" && box_text.find(s.texts[0]) != std::string::npos;
  }

  static bool ok_only(const pm::message_box_view& v) {
    return v.buttons.size() == 1 && plain(v.buttons[0].first) == "OK";
  }

  // Presses OK in boxes that no current or next step answers; the first
  // question nobody expects is returned in *question.
  void tend_message_boxes(pm::message_box_view* question) {
    for (HWND frame : pm::message_boxes()) {
      pm::message_box_view v;
      if (!pm::message_box_view_of(frame, &v)) continue;
      if (expected_by_step(current, v.text) || expected_by_step(current + 1, v.text)) continue;
      if (ok_only(v)) {
        transcript_sync();
        transcript_message_box(frame);
        transcript("no step answers " + in_quotes(v.caption) + ": pressing " + in_quotes(v.buttons[0].first));
        os2test::press(v.buttons[0].second);
        settle(timeout_ms);
      } else if (question && question->frame == 0) {
        *question = v;
      }
    }
  }

  // --- steps ----------------------------------------------------------------

  static bool push_button(HWND h) {
    pm::button_view b;
    return pm::button_view_of(h, &b) && (b.kind == BS_PUSHBUTTON || b.kind == BS_USERBUTTON);
  }

  attempt click(const step& s) {
    screen_now sc;
    bool covered = false, disabled = false;
    std::vector<std::string> seen;
    for (const seen_window& w : sc.windows) {
      const pm::window_view& v = *w.view;
      if (!pm::is_class(v.class_name, WC_BUTTON) || !push_button(v.hwnd)) continue;
      seen.push_back(plain(v.text));
      if (!same_label(v.text, s.texts[0])) continue;
      if (!enabled(v.hwnd)) {
        disabled = true;
        continue;
      }
      arm();
      if (os2test::press(v.hwnd)) return ok();
      covered = true;
    }
    if (covered) return missing("push button " + in_quotes(s.texts[0]) + " is covered");
    if (disabled) return missing("push button " + in_quotes(s.texts[0]) + " is disabled");
    return missing("no push button " + in_quotes(s.texts[0]), seen);
  }

  attempt answer(const step& s) {
    std::vector<std::string> seen;
    for (HWND frame : pm::message_boxes()) {
      pm::message_box_view v;
      if (!pm::message_box_view_of(frame, &v)) continue;
      seen.push_back(v.text);
      if (v.text.find(s.texts[0]) == std::string::npos) continue;
      std::vector<std::string> buttons;
      for (const auto& b : v.buttons) buttons.push_back(plain(b.first));
      transcript_message_box(frame);
      for (const auto& [text, button] : v.buttons) {
        if (same_label(text, s.texts[1])) {
          arm();
          return os2test::press(button) ? ok() : missing("button " + in_quotes(s.texts[1]) + " is covered");
        }
      }
      return missing("message box " + in_quotes(v.caption) + " has no button " + in_quotes(s.texts[1]), buttons);
    }
    // A question window of the program's own (not a message box).
    arm();
    if (os2test::answer(s.texts[0].c_str(), s.texts[1].c_str())) return ok();
    attempt none = missing("no question showing " + in_quotes(s.texts[0]), seen);
    none.wanted = s.texts[0];
    return none;
  }

  attempt select(const step& s, bool on) {
    screen_now sc;
    std::vector<std::string> seen;
    for (const seen_window& w : sc.windows) {
      const pm::window_view& v = *w.view;
      std::vector<pm::list_item> items;
      if (pm::is_class(v.class_name, WC_LISTBOX)) {
        pm::listbox_view l;
        if (pm::listbox_view_of(v.hwnd, &l)) items = l.items;
      } else if (pm::is_class(v.class_name, WC_COMBOBOX)) {
        pm::combobox_view c;
        if (pm::combobox_view_of(v.hwnd, &c)) items = c.list.items;
      } else {
        continue;
      }
      for (const pm::list_item& i : items) seen.push_back(i.text);
      auto it = std::find_if(items.begin(), items.end(), [&](const pm::list_item& i) { return i.text == s.texts[0]; });
      if (it == items.end() || !enabled(v.hwnd)) continue;
      if (it->selected == on) return ok();
      arm();
      bool done =
          on ? os2test::select_item(v.hwnd, s.texts[0].c_str()) : os2test::deselect_item(v.hwnd, s.texts[0].c_str());
      if (done) return ok();
    }
    return missing("no list item " + in_quotes(s.texts[0]), seen);
  }

  attempt check(const step& s, bool on) {
    screen_now sc;
    std::vector<std::string> seen;
    for (const seen_window& w : sc.windows) {
      const pm::window_view& v = *w.view;
      if (!pm::is_class(v.class_name, WC_BUTTON)) continue;
      pm::button_view b;
      if (!pm::button_view_of(v.hwnd, &b) || b.kind == BS_PUSHBUTTON || b.kind == BS_USERBUTTON) continue;
      seen.push_back(plain(v.text));
      if (!same_label(v.text, s.texts[0])) continue;
      if (!enabled(v.hwnd)) return missing("check box " + in_quotes(s.texts[0]) + " is disabled");
      // A three-state box may need more than one click.
      for (int tries = 0; tries < 3; ++tries) {
        if (!pm::button_view_of(v.hwnd, &b)) break;
        if ((b.check == 1) == on) return ok();
        arm();
        if (!os2test::press(v.hwnd)) return missing("check box " + in_quotes(s.texts[0]) + " is covered");
        settle(timeout_ms);
      }
      return missing("check box " + in_quotes(s.texts[0]) + " does not change");
    }
    return missing("no check box " + in_quotes(s.texts[0]), seen);
  }

  attempt open(const step& s) {
    screen_now sc;
    std::vector<std::string> seen;
    for (const seen_window& w : sc.windows) {
      const pm::window_view& v = *w.view;
      if (!pm::is_class(v.class_name, WC_CONTAINER)) continue;
      pm::container_view cv;
      if (!pm::container_view_of(v.hwnd, &cv)) continue;
      for (const pm::container_row& r : cv.rows) seen.push_back(r.text);
      bool has =
          std::any_of(cv.rows.begin(), cv.rows.end(), [&](const pm::container_row& r) { return r.text == s.texts[0]; });
      if (has) arm();
      if (has && os2test::enter_record(v.hwnd, s.texts[0].c_str())) return ok();
    }
    return missing("no container record " + in_quotes(s.texts[0]), seen);
  }

  static bool focusable_class(const std::string& c) {
    return pm::is_class(c, {WC_ENTRYFIELD, WC_COMBOBOX, WC_SPINBUTTON, WC_MLE, WC_LISTBOX, WC_CONTAINER, WC_SLIDER});
  }

  // The control a label names: the nearest focusable control of the same
  // top-level window to its right on the same row, else the nearest below
  // it; for a group box, the first control inside it.
  static HWND labelled(const screen_now& sc, const seen_window& label) {
    const RECTL& l = label.view->on_desktop;
    bool group = (label.view->style & SS_KINDMASK) == SS_GROUPBOX;
    HWND best = 0;
    LONG best_score = 0x7FFFFFFF;
    for (const seen_window& w : sc.windows) {
      if (w.top != label.top || !focusable_class(w.view->class_name) || !enabled(w.view->hwnd)) continue;
      const RECTL& r = w.view->on_desktop;
      LONG score;
      if (group) {
        if (r.xLeft < l.xLeft || r.xRight > l.xRight || r.yBottom < l.yBottom || r.yTop > l.yTop) continue;
        score = (l.yTop - r.yTop) * 4 + (r.xLeft - l.xLeft);
      } else if (r.xLeft >= l.xRight - 2 && r.yBottom < l.yTop && r.yTop > l.yBottom) {
        score = r.xLeft - l.xRight;
      } else if (r.yTop <= l.yBottom + 2 && r.xRight > l.xLeft) {
        score = 100000 + (l.yBottom - r.yTop) * 4 + std::abs(r.xLeft - l.xLeft);
      } else {
        continue;
      }
      if (score < best_score) {
        best_score = score;
        best = w.view->hwnd;
      }
    }
    return best;
  }

  // A person clicks into the control; in a one-line text field the text
  // is then selected (Home, Shift+End), so that typing replaces it.
  bool give_focus(HWND h) {
    arm();
    if (!os2test::press(h)) return false;
    settle(2000);
    std::string c = pm::class_of(h);
    if (pm::is_class(c, {WC_ENTRYFIELD, WC_COMBOBOX, WC_SPINBUTTON})) {
      os2test::key("Home");
      pm::input_char(KC_VIRTUALKEY | KC_SHIFT, 0, VK_END);
    }
    return true;
  }

  attempt focus(const step& s) {
    screen_now sc;
    if (s.by_id) {
      for (const seen_window& w : sc.windows) {
        if (w.view->id != USHORT(s.value) || !enabled(w.view->hwnd)) continue;
        if (give_focus(w.view->hwnd)) return ok();
      }
      return missing("no window with id " + std::to_string(s.value));
    }
    std::vector<std::string> seen;
    for (const seen_window& w : sc.windows) {
      if (!pm::is_class(w.view->class_name, WC_STATIC)) continue;
      std::string t = plain(w.view->text);
      while (!t.empty() && (t.back() == ':' || t.back() == ' ')) t.pop_back();
      if (labelled(sc, w)) seen.push_back(t);
      if (t != s.texts[0] && plain(w.view->text) != s.texts[0]) continue;
      if (HWND h = labelled(sc, w)) {
        if (give_focus(h)) return ok();
      }
    }
    return missing("no field labelled " + in_quotes(s.texts[0]), seen);
  }

  attempt wait_text(const step& s) {
    screen_now sc;
    std::vector<std::string> seen;
    for (const seen_window& w : sc.windows) {
      if (w.view->text.find(s.texts[0]) != std::string::npos) return ok();
      seen.push_back(w.view->text);
    }
    return missing("no window shows " + in_quotes(s.texts[0]), seen);
  }

  std::string output(const std::string& name, const char* ext) const {
    return (std::filesystem::path(o.screenshots) / (name + ext)).string();
  }

  attempt screenshot(const step& s) {
    std::error_code ec;
    std::filesystem::create_directories(o.screenshots, ec);
    if (display::screenshot(output(s.texts[0], ".png"))) return ok();
    return missing("cannot write " + output(s.texts[0], ".png"));
  }

  attempt tree(const step& s) {
    std::error_code ec;
    std::filesystem::create_directories(o.screenshots, ec);
    std::ofstream f(output(s.texts[0], ".txt"), std::ios::binary);
    f << codepage::to_utf8(os2test::dump_tree());
    f.close();
    if (f) return ok();
    return missing("cannot write " + output(s.texts[0], ".txt"));
  }

  attempt perform(const step& s) {
    if (s.verb == "click") return click(s);
    if (s.verb == "answer") return answer(s);
    if (s.verb == "select") return select(s, true);
    if (s.verb == "deselect") return select(s, false);
    if (s.verb == "check") return check(s, true);
    if (s.verb == "uncheck") return check(s, false);
    if (s.verb == "open") return open(s);
    if (s.verb == "focus") return focus(s);
    if (s.verb == "type") {
      arm();
      os2test::type(s.texts[0].c_str());
      return ok();
    }
    if (s.verb == "key") {
      arm();
      return os2test::key(s.texts[0].c_str()) ? ok() : missing("unknown key");
    }
    if (s.verb == "wait") return wait_text(s);
    if (s.verb == "screenshot") return screenshot(s);
    if (s.verb == "tree") return tree(s);
    if (s.verb == "expect-screenshot") {
      std::string why = expect_screenshot(s.texts[0], o.screenshots);
      return why.empty() ? ok() : missing(why);
    }
    if (s.verb == "free") return ok();  // applied before the program started
    if (s.verb == "timeout") {
      timeout_ms = int(std::min<long>(s.value, INT_MAX / 1000) * 1000);
      return ok();
    }
    return missing("unknown step");
  }

  // --- the run --------------------------------------------------------------

  [[noreturn]] void fail(int number, const std::string& line) {
    transcript_sync();
    transcript(line);
    if (!transcript_on_stderr()) std::fprintf(os2cp::host_stderr(), "%s\n", codepage::to_utf8(line).c_str());
    std::error_code ec;
    std::filesystem::create_directories(o.screenshots, ec);
    display::screenshot(output("failed-step-" + std::to_string(number), ".png"));
    crt::exit(kExitFailed);
  }

  static std::string on_screen(const std::string& wanted, const std::vector<std::string>& seen) {
    std::vector<std::string> near = nearest_texts(wanted, seen, kNearest);
    if (near.empty()) return "";
    std::string out = "; on screen:";
    for (size_t i = 0; i < near.size(); ++i) out += (i ? ", " : " ") + in_quotes(near[i]);
    return out;
  }

  static std::string question_text(const pm::message_box_view& q) {
    std::string buttons;
    for (const auto& b : q.buttons) buttons += (buttons.empty() ? "" : "/") + b.first;
    return in_quotes(q.caption) + " " + in_quotes(q.text) + " buttons " + buttons;
  }

  // Nothing can change the screen any more: every queue idle, no thread
  // of the program running, no timer, and no change on the screen.
  static bool nothing_running() {
    return pm::all_idle() && !pm::thread_busy() && crt::threads_running() == 0 && !pm::timers_running();
  }

  // A failed step's note of a program that is still busy: its thread has
  // not come back for messages (a page script that has not returned).
  static std::string busy_with() {
    if (!pm::thread_busy()) return "";
    return ", while the program is still busy: a thread has not come back for its messages (a page script that "
           "has not returned?)";
  }

  void play(const step& s, clock_type::time_point started) {
    const auto deadline = started + std::chrono::milliseconds(timeout_ms);
    // In an unattended run nobody else can make the target appear: a
    // question nobody answers, or a program with nothing left running,
    // fails the step at once (after a short quiet time).
    const auto stuck_after = std::chrono::milliseconds(std::min(kStuckMs, timeout_ms / 2));
    std::string why = "the queues are not idle";
    std::string seen;
    auto stuck_since = started;
    uint64_t stuck_gen = pm::generation();
    auto failed = [&](const std::string& reason) {
      fail(s.number, "step " + std::to_string(s.number) + " failed: " + s.shown() + ": " + reason + busy_with() + seen);
    };
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
      if (left <= 0) failed(why + " within " + std::to_string(timeout_ms / 1000) + " s");
      if (!settle(int(std::min<long long>(left, kIdleSliceMs)))) {
        why = "the queues are not idle";
        continue;
      }
      pm::message_box_view question;
      tend_message_boxes(&question);
      transcript_sync();
      uint64_t gen = pm::generation();
      playing = &s;
      armed = false;
      attempt a = perform(s);
      playing = nullptr;
      if (a.done) {
        // Armed before input that may end the program: the exit writes it
        // then, and arming it again here would write it twice. Steps
        // without input are armed here.
        if (!armed) arm_line(s);
        transcript_commit();
        return;
      }
      transcript_pending("");
      why = a.why;
      seen = on_screen(!a.wanted.empty() ? a.wanted : s.texts.empty() ? "" : s.texts.back(), a.seen);
      if (!o.unattended) {
        wait_change(gen, deadline);
        continue;
      }
      if (question.frame) failed(why + " while the question " + question_text(question) + " waits for an answer");
      auto now = clock_type::now();
      uint64_t now_gen = pm::generation();
      if (now_gen != stuck_gen || !nothing_running()) {
        stuck_since = now;
        stuck_gen = now_gen;
      } else if (now - stuck_since >= stuck_after) {
        failed(why + ", and nothing is left running that could show it");
      }
      // A thread ending changes nothing the window system reports: the
      // stuck check is made again once the quiet time is over.
      wait_change(gen, std::min(deadline, stuck_since + stuck_after));
    }
  }

  // Until the screen changes from gen or the time comes.
  static void wait_change(uint64_t gen, clock_type::time_point until) { pm::wait_generation(gen, ms_until(until)); }
  static int ms_until(clock_type::time_point t) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - clock_type::now()).count();
    return int(std::clamp<long long>(ms + 1, 1, INT_MAX));
  }

  // Steps are out: an unattended run ends on a question or when idle for
  // the timeout.
  void watch_unattended() {
    int number = int(o.steps.size()) + 1;
    settle(timeout_ms);  // the last step's input is taken first
    auto quiet_since = clock_type::now(), idle_since = quiet_since;
    uint64_t gen = pm::generation();
    const auto limit = std::chrono::milliseconds(timeout_ms);
    for (;;) {
      pm::message_box_view q;
      tend_message_boxes(&q);
      if (q.frame) fail(number, "unanswered question " + question_text(q) + ": no steps left");
      // Idle: every queue empty and nothing changing on the screen. A thread
      // busy without a change on the screen (or blocked in a send, which the
      // window system does not count as idle) gets twice the time.
      auto now = clock_type::now();
      uint64_t now_gen = pm::generation();
      if (now_gen != gen) {
        quiet_since = idle_since = now;
        gen = now_gen;
      } else if (!pm::all_idle()) {
        idle_since = now;
      }
      if (now - idle_since >= limit || now - quiet_since >= 2 * limit) {
        fail(number, "idle for " + std::to_string(timeout_ms / 1000) + " s with no steps left");
      }
      // Woken by a change on the screen, or by the queues going idle while
      // they are busy, else when the time is up.
      const auto until = std::min(idle_since + limit, quiet_since + 2 * limit);
      if (pm::all_idle()) {
        wait_change(gen, until);
      } else {
        pm::wait_idle(ms_until(until));
      }
    }
  }

  void run() {
    // Until the program reaches its message loop its start-up code runs on
    // a thread that has not asked for messages yet, which looks idle. The
    // wait is part of the first step's time (after the timeout steps that
    // lead the file), so that a step fails at its timeout.
    const auto started = clock_type::now();
    int first_timeout_ms = timeout_ms;
    size_t first = 0;
    for (; first < o.steps.size() && o.steps[first].verb == "timeout"; ++first)
      first_timeout_ms = int(std::min<long>(o.steps[first].value, INT_MAX / 1000) * 1000);
    pm::wait_loop_started(first_timeout_ms);
    for (current = 0; current < o.steps.size(); ++current)
      play(o.steps[current], current == first ? started : clock_type::now());
    if (o.unattended) watch_unattended();
  }
};

}  // namespace

std::string label_of(unsigned long field) {
  screen_now sc;
  for (const seen_window& w : sc.windows) {
    if (!pm::is_class(w.view->class_name, WC_STATIC) || player::labelled(sc, w) != HWND(field)) continue;
    std::string t = plain(w.view->text);
    while (!t.empty() && (t.back() == ':' || t.back() == ' ')) t.pop_back();
    if (!t.empty()) return t;
  }
  return "";
}

void start_user(const user_options& options) {
  auto* p = new player;
  p->o = options;
  p->timeout_ms = options.timeout_ms;
  os2test::set_input_observer(transcript_commit);
  std::thread([p] { p->run(); }).detach();
}

}  // namespace os2user
