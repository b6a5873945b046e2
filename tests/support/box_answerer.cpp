/*
 * A background thread looks at the message boxes on show about every 2 ms, picks a button for each
 * from the rules or the fallback, and presses it. Test threads share two things with it: stop_,
 * which ends the loop, and answered_, which is used under lock_.
 */
#include "box_answerer.h"

#include <os2test_ctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace testsupport {

// thread_ is the last member declared, so all that run() uses exists before the thread starts.
box_answerer::box_answerer(answer_rules rules) : rules_(std::move(rules)), thread_([this] { run(); }) {}

box_answerer::~box_answerer() {
  stop_ = true;
  thread_.join();
}

std::vector<answered_box> box_answerer::answered() {
  std::lock_guard<std::mutex> hold(lock_);
  return answered_;
}

namespace {

std::string button_for(const answer_rules& rules, const os2test::message_box_info& box) {
  for (const auto& [part, button] : rules.rules)
    if (box.text.find(part) != std::string::npos) return button;
  switch (rules.fallback) {
    case otherwise::first_button:
      return box.buttons.front();
    case otherwise::ok:
      return "OK";
    case otherwise::lone_ok:
      return box.buttons == std::vector<std::string>{"OK"} ? "OK" : "";
    case otherwise::leave:
      return "";
  }
  return "";
}

}  // namespace

void box_answerer::run() {
  while (!stop_) {
    for (const os2test::message_box_info& box : os2test::message_boxes()) {
      // A box being dismissed is still listed for a moment: answer each once.
      if (box.buttons.empty() || std::find(done_.begin(), done_.end(), box.frame) != done_.end()) continue;
      answered_box seen{box.caption, box.text, button_for(rules_, box)};
      // Not entered in done_, so a box left alone is looked at again on each pass.
      if (seen.button.empty()) continue;
      if (rules_.report != nullptr) {
        std::fprintf(stderr, "%s\n", rules_.report(seen).c_str());
        std::fflush(stderr);
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        answered_.push_back(seen);
      }
      done_.push_back(box.frame);
      if (os2test::answer_message_box(box.text.c_str(), seen.button.c_str())) continue;
      // Only this thread adds entries, so the last of each list is this box's.
      done_.pop_back();
      std::lock_guard<std::mutex> hold(lock_);
      answered_.pop_back();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace testsupport
