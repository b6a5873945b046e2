// The one message-box answerer of the tests: message boxes are real windows,
// pressed through the pointer from a thread of the answerer's own.
#pragma once

#include <os2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct answered_box {
  std::string caption, text, button;
};

// The button for a box that no rule names.
enum class otherwise {
  first_button,  // the box's first button
  ok,            // "OK"
  lone_ok,       // "OK" when it is the box's only button, else the box is left alone
  leave,         // the box is left alone
};

struct answer_rules {
  // Text part and button: the first rule whose part the box's text holds wins.
  std::vector<std::pair<std::string, std::string>> rules;
  otherwise fallback = otherwise::first_button;
  // The line written to stderr before each press (death tests match it); none when null.
  std::string (*report)(const answered_box&) = nullptr;
};

// Answers every message box shown while it lives, each once, and keeps the
// answered boxes in order. A box is recorded (and reported) before its
// press: the press lets the box's caller go on at once, and it may read
// answered() before this thread runs again. A press that fails is undone
// and tried again.
class box_answerer {
 public:
  explicit box_answerer(answer_rules rules = {});
  ~box_answerer();
  box_answerer(const box_answerer&) = delete;
  box_answerer& operator=(const box_answerer&) = delete;
  std::vector<answered_box> answered();

 private:
  void run();
  answer_rules rules_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<answered_box> answered_;
  std::vector<HWND> done_;  // the answering thread's own
  std::thread thread_;
};

}  // namespace testsupport
