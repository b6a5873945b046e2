// The simulated user and the transcript: a steps file played on its own
// thread through the platform's input, and one line per user-visible
// event. Platform code only.
#pragma once

#include <string>
#include <vector>

namespace os2user {

// ---------------------------------------------------------------------------
// Transcript (OS2_TRANSCRIPT)

// Opens the transcript file (host path; "-" is the standard error); ""
// closes it. Lines are flushed as they are written.
bool transcript_open(const std::string& host_path);
// A line of machine texts (code-page bytes), written in UTF-8.
void transcript(const std::string& line);
// A line that is UTF-8 already (host paths, a steps file's own text).
void transcript_host(const std::string& line);
// The transcript goes to the standard error (OS2_TRANSCRIPT "-", or a
// headless run without one).
bool transcript_on_stderr();
// "text" with its double quotes.
std::string in_quotes(const std::string& text);
// Starts recording windows shown and destroyed, message boxes and the
// buttons that closed them, a restart and the exit code (hooks of the
// runtime, chained to the hooks already set). Once per process. Windows
// are recorded as they change once transcript_watch_windows has started
// its thread; until then, at the exit.
void transcript_watch();
void transcript_watch_windows();
// Records the windows shown or gone up to now (the watcher does this on
// its own a moment later).
void transcript_sync();
// A line that stands once the input now being delivered has been taken:
// written by transcript_commit, or by the exit or restart that input
// causes, before its own line. "" withdraws it.
void transcript_pending(const std::string& line);
void transcript_commit();
// Records a message box being shown (its "message" line), once per box;
// the simulated user does so before it presses one of its buttons.
void transcript_message_box(unsigned long frame);

// ---------------------------------------------------------------------------
// Steps file

struct step {
  int number = 0;                  // 1, 2, ... in file order
  int line = 0;                    // line of the file
  std::string verb;                // click, answer, select, ...
  std::vector<std::string> texts;  // its quoted texts
  long value = 0;                  // focus #ID, timeout seconds
  bool by_id = false;              // focus #ID
  std::string shown() const;       // the step as the transcript shows it
};
// The texts nearest to wanted first (equal but for case, one holding the
// other, then by edit distance), each once, at most `most` of them.
std::vector<std::string> nearest_texts(const std::string& wanted, const std::vector<std::string>& texts, size_t most);
// The label text by which a focus step names the field ("" for none).
std::string label_of(unsigned long field);
// The verbs of a steps file and the names a key step takes, as the parser
// knows them.
std::vector<std::string> step_verbs();
std::vector<std::string> key_names();
// Parses a steps file's text; false with *error ("line 3: ...") on a
// malformed line.
bool parse_steps(const std::string& text, std::vector<step>* out, std::string* error);

// How far a screen may differ from its reference (expect-screenshot): a
// pixel differs when one of its channels differs by more than `channel`;
// the screen matches while at most `percent` of its pixels differ.
struct tolerance {
  int channel = 48;
  double percent = 0.001;
};
// "CHANNEL,PERCENT" (0..255, 0..100) or "CHANNEL"; false when malformed.
bool parse_tolerance(const std::string& text, tolerance* out);

struct user_options {
  std::vector<step> steps;
  bool unattended = false;        // headless: questions and idleness end the run
  int timeout_ms = 30000;         // until a timeout step
  std::string screenshots = ".";  // host folder of screenshots and trees
};
// Plays the steps on a new thread. A step that cannot be done in time, a
// question no step answers when the steps are out (unattended), or an
// unattended run idle for the timeout ends the process with code 125
// after its transcript line and a failed-step-N.png screenshot.
void start_user(const user_options& options);

// ---------------------------------------------------------------------------
// Reference screenshots (expect-screenshot NAME)

struct reference_options {
  std::string folder;   // host folder of the NAME.png references
  bool update = false;  // the screen becomes the reference: every step passes
  tolerance limits;
};
// From OS2_REFERENCES (default: the folder "references" beside the steps
// file), OS2_UPDATE_REFERENCES ("1") and OS2_REFERENCE_TOLERANCE; false
// with *error for a malformed tolerance.
// The references of a steps file unless named: the folder "references"
// beside it.
std::string default_references(const std::string& steps_file);
bool reference_options_from_env(const std::string& steps_file, reference_options* out, std::string* error);
// Reads the references the steps name, while the host can still be read.
void load_references(const std::vector<step>& steps, const reference_options& options);
// Writes the screen to screenshots/NAME.png and compares it with the
// reference NAME: "" when it matches (always when updating), else why not;
// a mismatch also writes the difference picture screenshots/NAME.diff.png.
std::string expect_screenshot(const std::string& name, const std::string& screenshots);

// ---------------------------------------------------------------------------
// Record mode (OS2_RECORD): writes a steps file of what the person does at
// the live display, from the input the window system dispatches to the
// controls. Once per process; false when the file cannot be written.
bool start_recording(const std::string& host_path);

// ---------------------------------------------------------------------------
// Session: display, transcript, user and recorder from the environment
// (OS2_DISPLAY, OS2_TRANSCRIPT, OS2_USER, OS2_SCREENSHOTS, OS2_RECORD); called by the program's entry
// before the product's code runs. A headless run without OS2_TRANSCRIPT
// writes its transcript to the standard error, so that it tells why it
// ended.
void start_session();

}  // namespace os2user
