// mkinstaller test INSTALLER STEPS... [INSTALLER STEPS...]: runs every steps
// file headless with the real installer on a fresh machine of its own,
// several at once, prints one line per steps file and writes the JUnit file
// and the HTML report.
#include "tools/mkinstaller/mkinstaller.h"
#include "tools/mkinstaller/test_run.h"

#include "user.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

// The environment of this process, as POSIX defines it. run_environment filters it for the
// installer, while make_machine hands it to the set-up script whole.
extern char** environ;

namespace mk {

namespace {

namespace fs = std::filesystem;

// The command gives 1 when at least one run failed, and 2 when the arguments, the output folder or
// the report files prevent a result.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kDefaultLimitSeconds = 600;
// Marks the folder of the runs as this command's, so that the next run may
// remove it.
constexpr const char kRunsMark[] = ".mkinstaller-test";

// The command line as parsed, shared read-only by the worker threads. machine and setup exclude
// each other; with both empty the starter's script makes the machine.
struct test_options {
  fs::path out = "test-results";
  fs::path machine;  // a template folder, copied
  fs::path setup;    // or a set-up script: sh SCRIPT MACHINE STEPS
  // When empty, each run takes the default folder derived from its own steps file.
  fs::path references;
  bool update_references = false;
  std::string tolerance;  // as given, checked
  // 0 stands for one run per hardware thread.
  int jobs = 0;
  int limit_seconds = kDefaultLimitSeconds;
};

// A file that cannot be opened reads as "". run_one relies on this for a transcript, CONFIG.SYS or
// DESKTOP.OBJ that does not exist.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Tells installers from steps files among the arguments. The error text is dropped, since having
// no payload is an ordinary answer here.
bool has_payload(const fs::path& path) {
  payload p;
  std::string error;
  return read_payload(path, p, error);
}

// The exit code a steps file expects, from a comment "# expect exit N"
// (0 without one; -1 is the script failure's 255). False when N is no
// exit code.
bool expected_exit(const std::string& steps, int* code, std::string* line_out) {
  const std::string key = "# expect exit ";
  *code = 0;
  std::istringstream in(steps);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The comment must start in the first column, and the first one found decides; later ones are
    // not looked at.
    if (line.rfind(key, 0) != 0) continue;
    const std::string n = line.substr(key.size());
    const bool minus = !n.empty() && n[0] == '-';
    const std::string digits = n.substr(minus ? 1 : 0);
    // Three digits at most keep std::stoi within range. A plus sign or a trailing space makes the
    // line invalid too.
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) {
      *line_out = line;
      return false;
    }
    const int v = std::stoi(digits) * (minus ? -1 : 1);
    // A value in range is stored as its low byte, as a process reports it: -1 becomes 255 and -128
    // becomes 128, while 256 is refused.
    if (v < -128 || v > 255) {
      *line_out = line;
      return false;
    }
    *code = v & 0xFF;
    return true;
  }
  return true;
}

// A file of the folder by its name in any case, as the machine resolves it.
fs::path child_any_case(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  auto lower = [](std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (lower(e.path().filename().string()) == lower(name)) return e.path();
  }
  // With no match, or a folder that cannot be read, the name is used as given, so the caller gets
  // a path that read_text turns into "".
  return dir / name;
}

// Maps a path on the boot drive to the host: "OS2\DESKTOP.OBJ" becomes MACHINE/C/OS2/DESKTOP.OBJ,
// each part matched in any case. The drive letter comes from OS2_BOOT_DRIVE, which run_environment
// passes on to the installer unchanged, so both look at the same drive.
fs::path boot_file(const fs::path& machine, const std::string& os2_path) {
  const char* drive = std::getenv("OS2_BOOT_DRIVE");
  fs::path at = child_any_case(machine, std::string(1, drive && *drive ? drive[0] : 'C'));
  std::istringstream parts(os2_path);
  for (std::string part; std::getline(parts, part, '\\');) at = child_any_case(at, part);
  return at;
}

// --- The machine ----------------------------------------------------------------

struct file_state {
  uintmax_t size = 0;
  fs::file_time_type time;
};
using machine_files = std::map<std::string, file_state>;

// Takes a snapshot of the machine's regular files, keyed by paths such as "C/OS2/A.DLL", whose
// first letter is the drive. run_one takes one before and one after the installer and compares
// them. An error ends the walk with what was found so far.
machine_files files_of(const fs::path& machine) {
  machine_files out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(machine, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    out[fs::relative(it->path(), machine, ec).generic_string()] = {it->file_size(ec), it->last_write_time(ec)};
  }
  return out;
}

std::string os2_path(const std::string& relative) {
  // The first character is the drive and the rest starts behind the slash: "C/APP/A.EXE" becomes
  // "C:\APP\A.EXE".
  std::string out = relative.substr(0, 1) + ":\\" + (relative.size() > 2 ? relative.substr(2) : "");
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// Lists new and changed files in the order of their paths; deleted ones are not listed. A file
// written again with the same size still counts as changed through its new time.
std::vector<std::string> installed(const machine_files& before, const machine_files& after) {
  std::vector<std::string> out;
  for (const auto& [path, f] : after) {
    auto was = before.find(path);
    if (was == before.end()) {
      out.push_back(os2_path(path) + "  " + std::to_string(f.size) + " bytes");
    } else if (was->second.size != f.size || was->second.time != f.time) {
      out.push_back(os2_path(path) + "  " + std::to_string(f.size) + " bytes, changed");
    }
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Dropping the carriage return makes CRLF and LF lines compare equal, so in line_diff two
    // texts that differ only in line ends come out with no line marked.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// Every line of after, marked "+ " when added and with the removed lines
// of before ("- ") in their place; "" when nothing changed.
std::string line_diff(const std::string& before_text, const std::string& after_text) {
  if (before_text == after_text) return "";
  const std::vector<std::string> a = lines_of(before_text), b = lines_of(after_text);
  const size_t n = a.size(), m = b.size();
  // The table below needs a cell for each pair of lines. The limit keeps it to about 16 MB with
  // 4-byte cells: 2000 by 2000 lines are still compared.
  if (n * m > 4'000'000) return "(too long to compare)\n";
  // common[i][j]: the longest common subsequence of a[i..] and b[j..].
  std::vector<std::vector<unsigned>> common(n + 1, std::vector<unsigned>(m + 1, 0));
  // Filled from the end, because a cell needs its neighbours below and to the right.
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;)
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  }
  std::string out;
  size_t i = 0, j = 0;
  // Walks the table from the start, keeping common lines and otherwise stepping to where more of
  // them remain. On a tie the added line comes first: A, B against A, C gives "  A", "+ C", "- B".
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      out += "  " + a[i++] + "\n";
      ++j;
    } else if (j < m && (i == n || common[i][j + 1] >= common[i + 1][j])) {
      out += "+ " + b[j++] + "\n";
    } else {
      out += "- " + a[i++] + "\n";
    }
  }
  return out;
}

// --- Child processes ------------------------------------------------------------

struct child_result {
  int code = -1;  // exit code, or -signal
  bool killed = false;
  // When this is set, code still holds its initial -1, which is no signal; run_one therefore looks
  // here first.
  std::string not_started;  // why the program could not be started
};

// Runs argv in folder cwd with the environment env, its output appended to
// the file output; killed after limit_seconds.
child_result run_child(const std::vector<std::string>& argv, const fs::path& cwd, const std::vector<std::string>& env,
                       const fs::path& output, int limit_seconds) {
  child_result r;
  // Appending lets the set-up script and the installer share one output.txt. O_CLOEXEC keeps this
  // descriptor out of children that other worker threads start; the copies made for 1 and 2 stay
  // open in this child.
  int out_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out_fd < 0) {
    r.not_started = output.string() + " cannot be written: " + std::strerror(errno);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads its standard input gets end of file instead of waiting for the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
  // The folder is changed in the child alone. A chdir() here would move the other worker threads
  // too, as the current folder belongs to the whole process.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // posix_spawn takes pointers to mutable text, so the strings are copied. The pointers are
  // collected once the copies are complete and must stay valid until the spawn call.
  std::vector<std::string> args = argv, envs = env;
  std::vector<char*> arg_ptrs, env_ptrs;
  for (std::string& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  for (std::string& e : envs) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);
  pid_t pid = 0;
  // Does not search PATH, so argv[0] has to be a path. The error number is the result itself, not
  // errno.
  int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_fd);
  if (spawned != 0) {
    r.not_started = args[0] + " cannot be started: " + std::strerror(spawned);
    return r;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  // WNOHANG gives 0 while the child runs, so this asks every 20 ms and compares with the steady
  // clock, which changes of the system time do not move.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Exit code 3 gives 3 and an end by SIGKILL gives -9, so a negative code means a signal.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return r;
}

// True for a drive letter and a colon, as in "C:\TMP"; false for "/tmp".
bool os2_style_path(const std::string& v) {
  return v.size() >= 2 && std::isalpha(static_cast<unsigned char>(v[0])) && v[1] == ':';
}

// The installer's environment: this one's, without what would reach the
// host or act on its own, with the run's machine and outputs.
std::vector<std::string> run_environment(const test_run& run, const fs::path& machine, const test_options& o) {
  // These are dropped from the caller's environment and most are set anew below. OS2_RECORD is
  // not, and the update and tolerance variables come back only with their options, so settings
  // left in the shell do not change a test.
  const std::set<std::string> replaced = {"OS2_MACHINE",    "OS2_DISPLAY",           "OS2_USER",
                                          "OS2_TRANSCRIPT", "OS2_SCREENSHOTS",       "OS2_RECORD",
                                          "OS2_REFERENCES", "OS2_UPDATE_REFERENCES", "OS2_REFERENCE_TOLERANCE"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // The min keeps substr in range for an entry without "=", whose value is then empty.
    const std::string value = entry.substr(std::min(entry.size(), name.size() + 1));
    if (replaced.count(name)) continue;
    // TMP and TEMP are OS/2 paths to the installer; a host path names no drive.
    if ((name == "TMP" || name == "TEMP") && !os2_style_path(value)) continue;
    env.push_back(entry);
  }
  // run_one works out the folder by the same rule; the two must agree, or the report would show
  // other references than the installer was given.
  const fs::path references =
      o.references.empty() ? fs::path(os2user::default_references(run.steps.string())) : o.references;
  env.push_back("OS2_MACHINE=" + machine.string());
  env.push_back("OS2_DISPLAY=headless");
  env.push_back("OS2_USER=" + run.steps.string());
  env.push_back("OS2_TRANSCRIPT=" + (run.folder / "transcript.txt").string());
  env.push_back("OS2_SCREENSHOTS=" + (run.folder / "screenshots").string());
  env.push_back("OS2_REFERENCES=" + references.string());
  if (o.update_references) env.push_back("OS2_UPDATE_REFERENCES=1");
  if (!o.tolerance.empty()) env.push_back("OS2_REFERENCE_TOLERANCE=" + o.tolerance);
  return env;
}

// Makes the run's machine in machine (new and empty): the template copied,
// the set-up script run, or the starter's machine. "" or why it failed.
std::string make_machine(const test_run& run, const fs::path& machine, const fs::path& scratch, const test_options& o) {
  std::error_code ec;
  fs::create_directories(machine, ec);
  if (!o.machine.empty()) {
    // Links are copied as links, so a link with an absolute target still points to where it did in
    // the template.
    fs::copy(o.machine, machine, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return ec ? "the machine " + o.machine.string() + " cannot be copied: " + ec.message() : "";
  }
  fs::path script = o.setup;
  if (script.empty()) {
    script = scratch / "make-machine.sh";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the shell reads it.
    std::ofstream(script, std::ios::binary) << starter_machine_script();
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  // The script gets the machine's folder as its first argument and the steps file as its second.
  // What it prints comes before the installer's output in output.txt.
  child_result r = run_child({"/bin/sh", script.string(), machine.string(), run.steps.string()}, run.folder, env,
                             run.folder / "output.txt", o.limit_seconds);
  if (r.killed)
    return "the machine's set-up " + script.string() + " was stopped after " + std::to_string(o.limit_seconds) + " s";
  if (r.code != 0) return "the machine's set-up " + script.string() + " ended with exit code " + std::to_string(r.code);
  return "";
}

// The transcript's line that tells why the run failed, or "".
std::string failure_line(const std::string& transcript) {
  // The first matching line is returned. run_one prefers it to the exit code, since it names the
  // step or question at fault.
  for (const std::string& line : lines_of(transcript)) {
    if (line.rfind("step ", 0) == 0 && line.find(" failed: ") != std::string::npos) return line;
    if (line.rfind("unanswered question ", 0) == 0 || line.rfind("idle for ", 0) == 0 ||
        line.rfind("steps file ", 0) == 0)
      return line;
  }
  return "";
}

// The name of a step's quoted text in a transcript line such as
// `step 3 ok: screenshot "page2"`, after the verb.
std::string quoted_after(const std::string& line, const std::string& verb) {
  // The leading ": " keeps the verb screenshot from matching inside expect-screenshot. In `step 3
  // ok: screenshot "page2"` it is found at 9; the verb's 10 characters and the 4 for colon, blanks
  // and quote put the start at 23, where page2 begins.
  const size_t at = line.find(": " + verb + " \"");
  if (at == std::string::npos) return "";
  const size_t start = at + verb.size() + 4, end = line.find('"', start);
  return end == std::string::npos ? "" : line.substr(start, end - start);
}

// The pictures of the run in the order the transcript made them, then any
// others of its screenshots folder.
std::vector<test_picture> pictures_of(const test_run& run, const fs::path& references) {
  const fs::path shots = run.folder / "screenshots";
  std::vector<test_picture> out;
  std::set<fs::path> listed;
  // Skips pictures that do not exist and those already listed, so a picture that several lines
  // name appears once, under its first caption.
  auto add = [&](const std::string& caption, const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || !listed.insert(file).second) return;
    out.push_back({caption, file});
  };
  for (const std::string& line : lines_of(run.transcript)) {
    const bool failed = line.find(" failed: ") != std::string::npos;
    if (std::string n = quoted_after(line, "screenshot"); !n.empty()) add(n, shots / (n + ".png"));
    if (std::string n = quoted_after(line, "expect-screenshot"); !n.empty()) {
      add(failed ? n + ": the screen" : n, shots / (n + ".png"));
      if (failed) {
        add(n + ": the reference", references / (n + ".png"));
        add(n + ": the difference (red)", shots / (n + ".diff.png"));
      }
    }
    if (failed && line.rfind("step ", 0) == 0) {
      // Takes the digits between "step " and the next blank: "step 12 failed: ..." gives "12" and
      // the picture failed-step-12.png.
      const std::string number = line.substr(5, line.find(' ', 5) - 5);
      add("failed-step-" + number, shots / ("failed-step-" + number + ".png"));
    }
  }
  std::vector<fs::path> rest;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(shots, ec)) {
    if (e.path().extension() == ".png" && !listed.count(e.path())) rest.push_back(e.path());
  }
  // A folder is read in no defined order; sorting gives the report the same order each time.
  std::sort(rest.begin(), rest.end());
  for (const fs::path& p : rest) add(p.stem().string(), p);
  return out;
}

std::string now_iso8601() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  // Gives the time in UTC. gmtime_r writes to the caller's tm, where gmtime's shared one could be
  // overwritten by another worker.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// One steps file from start to end; fills in what happened.
void run_one(test_run& run, const test_options& o) {
  run.started = now_iso8601();
  const auto started = std::chrono::steady_clock::now();
  std::error_code ec;
  // This also makes run.folder itself, which must exist before the set-up script and the installer
  // run in it and write output.txt there.
  fs::create_directories(run.folder / "screenshots", ec);
  std::string scratch_name = (fs::temp_directory_path(ec) / "mkinstaller-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so scratch_dir points into scratch_name, which has
  // to stay alive while the pointer is used.
  const char* scratch_dir = ::mkdtemp(scratch_name.data());
  if (!scratch_dir) {
    run.failure = "no temporary folder for the machine";
    return;
  }
  const fs::path scratch = scratch_dir, machine = scratch / "machine";
  run.failure = make_machine(run, machine, scratch, o);
  if (run.failure.empty()) {
    // Taken after the set-up and before the installer starts, so the report shows the installer's
    // changes and not those of the set-up.
    const machine_files before = files_of(machine);
    const std::string config_before = read_text(boot_file(machine, "CONFIG.SYS"));
    child_result r = run_child({fs::absolute(run.installer).string()}, run.folder, run_environment(run, machine, o),
                               run.folder / "output.txt", o.limit_seconds);
    run.exit_code = r.code;
    run.transcript = read_text(run.folder / "transcript.txt");
    // The reasons have an order: a program that did not start replaces any other, then the
    // transcript's line counts, then the time limit, a signal and last a wrong exit code.
    run.failure = failure_line(run.transcript);
    if (!r.not_started.empty()) {
      run.failure = r.not_started;
    } else if (run.failure.empty() && r.killed) {
      run.failure = "stopped after " + std::to_string(o.limit_seconds) + " s (--timeout)";
    } else if (run.failure.empty() && r.code < 0) {
      run.failure = "the installer ended by signal " + std::to_string(-r.code);
    } else if (run.failure.empty() && r.code != run.expected_exit) {
      run.failure = "exit code " + std::to_string(r.code) + ", expected " + std::to_string(run.expected_exit);
    }
    run.passed = run.failure.empty();
    run.config_diff = line_diff(config_before, read_text(boot_file(machine, "CONFIG.SYS")));
    run.desktop = read_text(boot_file(machine, "OS2\\DESKTOP.OBJ"));
    run.installed = installed(before, files_of(machine));
  }
  const fs::path references =
      o.references.empty() ? fs::path(os2user::default_references(run.steps.string())) : o.references;
  run.pictures = pictures_of(run, references);
  // References are replaced only by a run that passed, and only for the names its
  // expect-screenshot steps use. A copy that fails turns the run into a failed one.
  if (o.update_references && run.passed) {
    for (const std::string& name : run.expected_screenshots) {
      fs::create_directories(references, ec);
      fs::copy_file(run.folder / "screenshots" / (name + ".png"), references / (name + ".png"),
                    fs::copy_options::overwrite_existing, ec);
      if (ec) run.failure = "the reference " + (references / (name + ".png")).string() + " cannot be written";
    }
    run.passed = run.failure.empty();
  }
  run.output = read_text(run.folder / "output.txt");
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The machine goes with this folder, so what the report needs from it has to be read before.
  fs::remove_all(scratch, ec);
}

// --- The command line -------------------------------------------------------------

int usage(std::ostream& err) {
  err << "usage: mkinstaller test INSTALLER STEPS... [INSTALLER STEPS...] [--out DIR] [-j N]\n"
         "                        [--machine DIR | --setup SCRIPT] [--timeout SECONDS]\n"
         "                        [--references DIR] [--update-references] [--tolerance CHANNEL,PERCENT]\n";
  return kExitUsage;
}

bool positive_number(const std::string& s, int* out) {
  // Six digits at most keep std::stoi within range, so the largest value is 999999. "0" passes
  // this test and is refused by the next line.
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::stoi(s);
  return *out > 0;
}

// Adds the steps files of one argument (a file, or a folder's *.steps).
bool add_steps(const fs::path& installer, const fs::path& arg, std::vector<test_run>& runs, std::ostream& err) {
  std::error_code ec;
  std::vector<fs::path> files;
  if (fs::is_directory(arg, ec)) {
    for (const auto& e : fs::directory_iterator(arg, ec)) {
      if (e.path().extension() == ".steps" && e.is_regular_file(ec)) files.push_back(e.path());
    }
    // Sorted so that the runs, and with them the numbers of their folders, keep the same order
    // from one call to the next.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
      err << "mkinstaller: the folder " << arg.string() << " holds no .steps file\n";
      return false;
    }
  } else if (fs::is_regular_file(arg, ec)) {
    files.push_back(arg);
  } else {
    err << "mkinstaller: " << arg.string() << ": no such steps file or folder\n";
    return false;
  }
  for (const fs::path& f : files) {
    test_run run;
    run.installer = installer;
    run.suite = installer.filename().string();
    // Made absolute because the installer runs in the run's own folder, where a relative path
    // would lead elsewhere. The name shown keeps the form given on the command line.
    run.steps = fs::absolute(f);
    run.name = f.string();
    const std::string text = read_text(f);
    std::string bad;
    if (!expected_exit(text, &run.expected_exit, &bad)) {
      err << "mkinstaller: " << f.string() << ": '" << bad
          << "': the expected exit code is a number from -128 to 255\n";
      return false;
    }
    std::vector<os2user::step> steps;
    // A steps file that does not parse is not refused here: it still runs, with no expected
    // screenshots noted.
    if (os2user::parse_steps(text, &steps, nullptr)) {
      for (const os2user::step& s : steps)
        if (s.verb == "expect-screenshot") run.expected_screenshots.push_back(s.texts[0]);
    }
    runs.push_back(std::move(run));
  }
  return true;
}

// The run's folder name: its number and the steps file's name.
std::string folder_name(size_t index, const test_run& run) {
  // The number keeps steps files of the same name from different folders apart: as the first run,
  // "my page.steps" gets "1-my_page".
  std::string stem = run.steps.stem().string();
  for (char& c : stem) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  }
  return std::to_string(index + 1) + "-" + stem;
}

}  // namespace

// Parses the options, groups the steps files by installer, clears the previous runs, shares the
// new ones among worker threads and writes both reports. What can be checked up front is checked
// before the old results are removed.
int test_installers(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  test_options o;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    // An option without its value fails these tests and ends at the one for a leading "-", which
    // prints the usage.
    if (a == "--out" && has_value) {
      o.out = args[++i];
    } else if (a == "--machine" && has_value) {
      o.machine = args[++i];
    } else if (a == "--setup" && has_value) {
      // Absolute because the script is started from the run's folder. The template of --machine
      // may stay relative, as this process copies it itself.
      o.setup = fs::absolute(args[++i]);
    } else if (a == "--references" && has_value) {
      o.references = fs::absolute(args[++i]);
    } else if (a == "--update-references") {
      o.update_references = true;
    } else if (a == "--tolerance" && has_value) {
      o.tolerance = args[++i];
      os2user::tolerance t;
      if (!os2user::parse_tolerance(o.tolerance, &t)) {
        err << "mkinstaller: --tolerance '" << o.tolerance
            << "': CHANNEL,PERCENT, a channel difference 0 to 255 and a share of pixels 0 to 100 (such as 48,0.001)\n";
        return kExitUsage;
      }
    } else if (a == "-j" && has_value) {
      if (!positive_number(args[++i], &o.jobs)) {
        err << "mkinstaller: -j '" << args[i] << "': the number of runs at once is a whole number from 1\n";
        return kExitUsage;
      }
    } else if (a == "--timeout" && has_value) {
      if (!positive_number(args[++i], &o.limit_seconds)) {
        err << "mkinstaller: --timeout '" << args[i] << "': a whole number of seconds from 1\n";
        return kExitUsage;
      }
    } else if (!a.empty() && a[0] == '-') {
      return usage(err);
    } else {
      positional.push_back(a);
    }
  }
  // At least an installer and one steps argument are needed, and the two ways to make a machine
  // exclude each other.
  if (positional.size() < 2 || (!o.machine.empty() && !o.setup.empty())) return usage(err);
  std::error_code ec;
  if (!o.machine.empty() && !fs::is_directory(o.machine, ec)) {
    err << "mkinstaller: --machine " << o.machine.string() << ": no such folder\n";
    return kExitUsage;
  }
  if (!o.setup.empty() && !fs::is_regular_file(o.setup, ec)) {
    err << "mkinstaller: --setup " << o.setup.string() << ": no such script\n";
    return kExitUsage;
  }

  // INSTALLER STEPS...: an argument holding an installer's payload starts
  // the next group.
  std::vector<test_run> runs;
  fs::path installer;
  for (const std::string& a : positional) {
    // So "a.exe x.steps b.exe y.steps" makes two groups. Folders are no regular files and go to
    // add_steps.
    if (fs::is_regular_file(a, ec) && has_payload(a)) {
      installer = fs::absolute(a);
      continue;
    }
    if (installer.empty()) {
      err << "mkinstaller: " << a << " is no installer (no payload in it)\n";
      return kExitUsage;
    }
    if (!add_steps(installer, a, runs, err)) return kExitUsage;
  }
  // Reached when the arguments are installers alone.
  if (runs.empty()) {
    err << "mkinstaller: no steps file to run for " << installer.string() << "\n";
    return kExitUsage;
  }

  // The previous runs' folders go; a folder "runs" that this command did
  // not make is left alone.
  const fs::path runs_dir = o.out / "runs", mark = runs_dir / kRunsMark;
  if (fs::exists(runs_dir, ec) && !fs::is_regular_file(mark, ec)) {
    err << "mkinstaller: " << runs_dir.string()
        << " exists and was not made by mkinstaller test; choose another --out\n";
    return kExitUsage;
  }
  fs::remove_all(runs_dir, ec);
  for (size_t i = 0; i < runs.size(); ++i) runs[i].folder = fs::absolute(runs_dir / folder_name(i, runs[i]));
  // create_directories gives false for a folder that is already there, so this also stops when the
  // old one could not be removed.
  if (!fs::create_directories(runs_dir, ec) || !(std::ofstream(mark) << "made by mkinstaller test\n")) {
    err << "mkinstaller: " << runs_dir.string() << " cannot be made\n";
    return kExitUsage;
  }

  // hardware_concurrency() may give 0 when the number is unknown; one worker is used then.
  const int jobs = o.jobs > 0 ? o.jobs : int(std::max(1u, std::thread::hardware_concurrency()));
  // Each next++ hands out an index once, so no run is done twice. The vector must not grow from
  // here on, as the workers hold references into it.
  std::atomic<size_t> next{0};
  std::mutex print;
  std::vector<std::thread> workers;
  for (int w = 0; w < std::min<int>(jobs, int(runs.size())); ++w) {
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < runs.size();) {
        run_one(runs[i], o);
        // Taken after run_one, so the runs go on side by side and only the printing waits. The
        // lines appear in the order the runs end.
        std::lock_guard<std::mutex> hold(print);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s", runs[i].seconds);
        if (runs[i].passed)
          out << "passed  " << runs[i].name << " (" << seconds << ")\n";
        else
          out << "FAILED  " << runs[i].name << ": " << runs[i].failure << "\n";
        out.flush();
      }
    });
  }
  // The results may be read, and the locals the workers refer to may go, only after this.
  for (std::thread& t : workers) t.join();

  std::string error;
  const fs::path junit = o.out / "junit.xml", report = o.out / "report.html";
  // A report that cannot be written gives exit code 2 even when the runs passed. If the JUnit file
  // fails, the HTML report is not tried.
  if (!write_junit(runs, junit, error) || !write_html_report(runs, report, error)) {
    err << "mkinstaller: " << error << "\n";
    return kExitUsage;
  }
  const size_t failed = size_t(std::count_if(runs.begin(), runs.end(), [](const test_run& r) { return !r.passed; }));
  out << runs.size() - failed << " passed, " << failed << " failed; " << junit.string() << ", " << report.string()
      << "\n";
  return failed ? kExitFailed : 0;
}

}  // namespace mk
