// Shared helpers of the script tests: an installer file with real ACE
// archives on a fresh machine, start-up through the header, a message-box
// answerer on its own thread, and a message pump for the GUI thread.
#pragma once

#include <os2.h>

#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <os2test.h>

#include "box_answerer.h"
#include "pump.h"

namespace scripttest {

struct member {
  std::string name;  // stored name; a trailing "\" makes a directory
  std::string bytes;
};

struct package {
  std::string name;
  std::vector<member> members;
};

// Header fields 0..13; field 14 and the names come from the archives.
struct header_fields {
  header_fields() : fields{"App", "1.0", "Title", "C:\\APP"} {}
  std::string fields[14];
};

// The installer image: the stub (a stand-in when none is given), the header,
// archive 0 with the scripts and one archive per package.
std::string installer_image(const header_fields& header, const std::vector<member>& scripts,
                            const std::vector<package>& packages = {}, const std::string& stub = "");

// A page script from tests/data/scripts.
std::string fixture(const char* name);

// Message boxes seen by the answerer, in order.
using seen_box = testsupport::answered_box;

// Presses a button in every message box that appears: the button given for
// the first rule whose text part the box's text contains, else the first
// button. Every box is also written to stderr, so death tests can match it.
class box_answerer {
 public:
  explicit box_answerer(const std::map<std::string, std::string>& rules = {});
  std::vector<seen_box> seen() { return boxes_.answered(); }

 private:
  testsupport::box_answerer boxes_;
};

// The page test: a fresh machine, an installer at C:\SETUP.EXE started up
// through the header; the installer state reset afterwards. With
// options.drives empty it uses the machine of shared_machine() instead.
class installer_run {
 public:
  installer_run(const header_fields& header, const std::vector<member>& scripts,
                const std::vector<package>& packages = {}, const os2test::machine_options& options = {});
  installer_run(const header_fields& header, std::initializer_list<member> scripts,
                std::initializer_list<package> packages = {}, const os2test::machine_options& options = {})
      : installer_run(header, std::vector<member>(scripts), std::vector<package>(packages), options) {}
  ~installer_run();
  installer_run(const installer_run&) = delete;
  installer_run& operator=(const installer_run&) = delete;

 private:
  std::optional<os2test::machine> machine_;
};

// A machine (drive C with CONFIG.SYS and \OS2\INSTALL) that a death test's
// re-executed child shares with its parent, which reads what the child left
// and removes it: the parent makes it, the child finds it in the environment.
// The platform is pointed at it.
std::string shared_machine();
void remove_shared_machine();

// The GUI thread's message pump.
using testsupport::pump_step;
using testsupport::pump_until;

// The value of an install variable, "<none>" when there is none.
std::string var(const char* name);

// A window that is a descendant of root, found by class and text.
HWND find_in(HWND root, const char* class_name, const char* text);

}  // namespace scripttest
