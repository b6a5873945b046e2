// Message boxes of the installer are real windows: a death test's child
// answers them on a thread of its own and writes what each said to stderr.
#pragma once

#include <string>
#include <vector>

#include "box_answerer.h"
#include "toolkit/toolkit.h"

// Gives the calling thread its message queue (start-up step 1) and starts the
// answering thread, which presses OK in every box and writes
// box "caption" "text" for it. It runs until the process ends.
inline void answer_message_boxes() {
  zt_init(1);
  static testsupport::box_answerer* boxes =
      new testsupport::box_answerer({{}, testsupport::otherwise::ok, [](const testsupport::answered_box& box) {
                                       return "box \"" + box.caption + "\" \"" + box.text + "\"";
                                     }});
  (void)boxes;
}

// In the test process itself: presses OK in every box shown while it lives
// and keeps "caption: text" of each, in order.
class box_recorder {
 public:
  box_recorder() {
    static const bool initialised = (zt_init(1), true);
    (void)initialised;
  }
  std::vector<std::string> seen() {
    std::vector<std::string> out;
    for (const testsupport::answered_box& box : boxes_.answered()) out.push_back(box.caption + ": " + box.text);
    return out;
  }

 private:
  testsupport::box_answerer boxes_{{{}, testsupport::otherwise::ok, nullptr}};
};
