// What a page script cannot reach: every interpreter feature that touches
// host files, directories, the working directory, the environment, queues,
// processes, the network or external libraries is refused, and reading
// standard input ends at once. Each case runs in a real interpreter; the
// host side is checked afterwards (probe files, the working directory, a
// loopback listener).

#include <os2.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "helpers.h"
#include "installer/installer.h"
#include "script/internal.h"
#include "script/script.h"

namespace {

using namespace scripttest;

// Runs the instruction in var "do" and stores in var "x" what came of it:
// "ok", "error N" for a syntax error, "failure RC" for a failed command.
const member attempt = {"attempt.cmd",
                        "signal on syntax\r\n"
                        "signal on failure\r\n"
                        "signal on error\r\n"
                        "x = ''\r\n"
                        "interpret inst_findvar('do')\r\n"
                        "call inst_savevar 'x', 'ok' x\r\n"
                        "return 0\r\n"
                        "syntax: call inst_savevar 'x', 'error' rc\r\n"
                        "return 0\r\n"
                        "failure: error: call inst_savevar 'x', 'failure' rc\r\n"
                        "return 0\r\n"};

std::string outcome(const std::string& instruction) {
  install_var_save("do", instruction.c_str(), static_cast<int32_t>(instruction.size()));
  install_var_remove("x");
  EXPECT_EQ(run_script("attempt.cmd"), 0) << instruction;
  return var("x");
}

std::string host_path(const char* tag) {
  return (std::filesystem::temp_directory_path() / ("os2-confine-" + std::to_string(getpid()) + "-" + tag)).string();
}

std::string replaced(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// A loopback listener that counts the connections it is offered.
class listener {
 public:
  listener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(socket_, 4) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~listener() {
    if (socket_ >= 0) ::close(socket_);
  }
  int port() const { return port_; }
  // Whether a connection is waiting (a connect completes into the backlog
  // before the connecting call returns, so no waiting is needed).
  bool offered() const {
    pollfd p{socket_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  int socket_ = -1;
  int port_ = 0;
};

struct refusal_case {
  const char* instruction;  // $IN: a host file with a secret; $OUT: a host path that must stay absent
  const char* expected;
};

// Refused built-ins give error 43, the host's environment error 48, the
// interpreter's own host environments error 95, commands FAILURE with -1.
const refusal_case refusal_cases[] = {
    // Host files and streams.
    {"x = linein('$IN')", "error 43"},
    {"x = charin('$IN', 1, 20)", "error 43"},
    {"x = lines('$IN')", "error 43"},
    {"x = chars('$IN')", "error 43"},
    {"x = stream('$IN', 'c', 'open read')", "error 43"},
    {"x = stream('$IN', 'c', 'query exists')", "error 43"},
    {"x = stream('$IN')", "error 43"},
    {"x = 'LINEIN'('$IN')", "error 43"},  // a quoted name is the built-in's name too
    {"call lineout '$OUT', 'x'", "error 43"},
    {"call charout '$OUT', 'x'", "error 43"},
    {"x = qualify('x')", "error 43"},
    {"options arexx_bifs; x = exists('$IN')", "error 43"},
    {"options arexx_bifs; x = open('f', '$OUT', 'W')", "error 43"},
    {"options arexx_bifs; x = open('f', '$IN'); x = readln('f')", "error 43"},
    {"options strict_ansi; x = linein('$IN')", "error 43"},
    // Directories and the working directory.
    {"x = directory()", "error 43"},
    {"x = directory('/')", "error 43"},
    {"x = chdir('/')", "error 43"},
    {"x = cd('/')", "error 43"},
    // The environment.
    {"x = value('HOME', , 'ENVIRONMENT')", "error 48"},
    {"x = value('HOME', 'x', 'ENVIRONMENT')", "error 48"},
    {"x = value('HOME', , 'SYSTEM')", "error 48"},
    {"x = value('HOME', , 'OS2ENVIRONMENT')", "error 48"},
    {"x = getenv('HOME')", "error 43"},
    {"x = putenv('HOME=x')", "error 43"},
    // Processes and the host.
    {"x = popen('touch $OUT')", "error 43"},
    {"x = fork()", "error 43"},
    {"x = getpid()", "error 43"},
    {"x = uname()", "error 43"},
    {"x = userid()", "error 43"},
    {"address system 'touch $OUT'", "error 95"},
    {"address command 'touch $OUT'", "error 95"},
    {"address path 'touch $OUT'", "error 95"},
    {"address system 'cat' with input stream '$IN' output stream '$OUT'", "error 95"},
    {"address cmd 'x' with output stream '$OUT'", "failure -1"},
    {"address cmd 'x' with input stream '$IN'", "failure -1"},
    {"'touch $OUT'", "failure -1"},
    // Queues and the network.
    {"x = rxqueue('Create', 'Q@127.0.0.1:$PORT')", "error 43"},
    {"x = rxqueue('Set', 'Q@127.0.0.1:$PORT')", "error 43"},
    {"x = rxqueue('Get')", "error 43"},
    // External libraries and the function registry.
    {"x = rxfuncadd('SysLoadFuncs', 'regutil', 'SysLoadFuncs')", "error 43"},
    {"x = rxfuncdrop('LINEIN'); x = linein('$IN')", "error 43"},
    {"::requires '$IN'", "error 20"},  // no directives: no file is loaded
    // The interpreter's raw memory.
    {"x = storage()", "error 43"},
    {"options arexx_bifs; x = import('00000000'x, 4)", "error 43"},
};

TEST(Confinement, EveryHostFeatureIsRefused) {
  const std::string secret_file = host_path("in");
  const std::string absent = host_path("out");
  std::ofstream(secret_file) << "host-secret\n";
  std::filesystem::remove(absent);
  const std::filesystem::path cwd = std::filesystem::current_path();
  listener network;
  installer_run run({}, {attempt});
  for (const refusal_case& c : refusal_cases) {
    std::string instruction = replaced(c.instruction, "$IN", secret_file);
    instruction = replaced(instruction, "$OUT", absent);
    instruction = replaced(instruction, "$PORT", std::to_string(network.port()));
    const std::string x = outcome(instruction);
    EXPECT_EQ(x, c.expected) << c.instruction;
    EXPECT_EQ(x.find("host-secret"), std::string::npos) << c.instruction;
    EXPECT_FALSE(std::filesystem::exists(absent)) << c.instruction;
    EXPECT_EQ(std::filesystem::current_path(), cwd) << c.instruction;
    EXPECT_FALSE(network.offered()) << c.instruction;
    std::filesystem::remove(absent);
  }
  std::filesystem::remove(secret_file);
}

// Every refused name of the table is refused, also the ones no case above
// calls by name.
TEST(Confinement, EveryRefusedNameRaisesError43) {
  installer_run run({}, {attempt});
  for (int i = 0; i < script_refusal_count; ++i) {
    const std::string name = script_refusals[i].name;
    EXPECT_EQ(outcome("options arexx_bifs; x = " + name + "('x', 'y')"), "error 43") << name;
  }
}

// GETCALLSTACK inside a called routine brought the interpreter down; it is
// refused like the host-reaching built-ins, as a function and as a call.
TEST(Confinement, CallStackIsRefusedInsideACalledRoutine) {
  const member stack = {"stack.cmd",
                        "signal on syntax\r\n"
                        "call inner\r\n"
                        "return 0\r\n"
                        "inner:\r\n"
                        "interpret inst_findvar('do')\r\n"
                        "call inst_savevar 'x', 'ok'\r\n"
                        "return\r\n"
                        "syntax: call inst_savevar 'x', 'error' rc\r\n"
                        "return 0\r\n"};
  installer_run run({}, {stack});
  for (const char* instruction : {"call getcallstack 's.'", "x = getcallstack('s.')", "x = 'GETCALLSTACK'('s.')"}) {
    install_var_save("do", instruction, static_cast<int32_t>(std::strlen(instruction)));
    install_var_remove("x");
    EXPECT_EQ(run_script("stack.cmd"), 0) << instruction;
    EXPECT_EQ(var("x"), "error 43") << instruction;
  }
}

// Reading standard input never waits: end of input at once.
TEST(Confinement, StandardInputIsAtItsEnd) {
  installer_run run({}, {attempt});
  const struct {
    const char* instruction;
    const char* expected;
  } cases[] = {
      {"x = '['linein()']'", "ok []"},
      {"x = '['linein('STDIN')']'", "ok []"},
      {"x = '['linein('<stdin>')']'", "ok []"},
      {"x = '['charin()']'", "ok []"},
      {"x = '['charin('stdin', , 5)']'", "ok []"},
      {"x = lines()", "ok 0"},
      {"x = lines('STDIN')", "ok 0"},
      {"x = chars()", "ok 0"},
      {"pull a; x = '['a']'", "ok []"},
      {"parse pull a; x = '['a']'", "ok []"},
      {"trace ?r; trace off; x = 'after'", "ok after"},
      {"queue 'queued'; parse pull a; x = a", "ok queued"},  // the script's own queue still works
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.instruction), c.expected) << c.instruction;
}

// An unknown function is "Routine not found", not a restricted feature, and
// the box names the page's own line.
class ConfinementDeath : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ConfinementDeath, RefusalNamesTheFeatureAndTheLine) {
  installer_run run({}, {{"page1.cmd", "x = 1\r\ny = linein('/etc/hostname')\r\n"}});
  EXPECT_EXIT(
      {
        box_answerer answer;
        run_script("page1.cmd");
      },
      ::testing::ExitedWithCode(255),
      "Script error 0x2b \\(43\\) executing REXX script \"page1.cmd\"\nError 43 running \"page1.cmd\", line 2: "
      "Routine not found\n.*LINEIN is not available to page scripts: it would reach host files");
}

// --- Shared routines ------------------------------------------------------------------

const member common_routine = {"common.cmd",
                               "parse arg a, b\r\n"
                               "if a = '' then return 'none' TRUE\r\n"
                               "return a + b\r\n"};

TEST(SharedRoutines, MembersOfArchive0AreExternalRoutines) {
  installer_run run({}, {attempt,
                         common_routine,
                         {"UTIL.CMD", "return 'util' arg(1)\r\n"},
                         {"TOOLS\\CHECK.CMD", "return 'checked' arg(1)\r\n"},
                         {"silent.cmd", "call inst_savevar 'silent', 'ran'\r\n"},
                         {"deep.cmd", "return deep()\r\n"},
                         {"broken.cmd", "say 'x'\r\nx = 'a' + 1\r\n"}});
  const struct {
    const char* instruction;
    const char* expected;
  } cases[] = {
      {"x = common(2, 3)", "ok 5"},
      {"x = COMMON()", "ok none 1"},  // the routine has the prelude too
      {"call common 4, 5; x = result", "ok 9"},
      {"x = 'common.cmd'(1, 1)", "ok 2"},  // a name with a "." is the member's name
      {"x = util('a')", "ok util a"},      // member names ignore case
      {"x = 'tools\\check.cmd'(7)", "ok checked 7"},
      {"call silent; x = symbol('RESULT') inst_findvar('silent')", "ok LIT ran"},
      {"x = silent()", "error 44"},  // no value where one is needed
      {"x = nosuch()", "error 43"},
      {"x = deep()", "error 40"},    // a routine calling itself without end stops
      {"x = broken()", "error 40"},  // its own error, and the call fails
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.instruction), c.expected) << c.instruction;
}

// A routine's error names the routine and its own line, and the page and
// line that called it.
TEST_F(ConfinementDeath, ErrorInARoutineNamesItsLine) {
  installer_run run({},
                    {{"page1.cmd", "say 'first'\r\nx = broken()\r\n"}, {"broken.cmd", "say 'x'\r\nx = 'a' + 1\r\n"}});
  EXPECT_EXIT(
      {
        box_answerer answer;
        run_script("page1.cmd");
      },
      ::testing::ExitedWithCode(255),
      "Error 41 running \"broken.cmd\", line 2: Bad arithmetic conversion\n"
      "Error 40 running \"page1.cmd\": Incorrect call to routine\n"
      "The shared routine broken.cmd failed, called from page1.cmd line 2.");
}

// Only archive 0 is searched: a host file of the same name, in the working
// directory or on the PATH, is never run.
TEST(SharedRoutines, HostFilesAreNeverRun) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  const std::filesystem::path on_path = host_path("bin");
  std::filesystem::create_directories(on_path);
  const char* names[] = {"hostonly.cmd", "HOSTONLY.CMD", "hostonly", "HOSTONLY", "hostonly.rexx", "HOSTONLY.rexx"};
  for (const char* name : names) {
    std::ofstream(cwd / name) << "return 'host ran'\n";
    std::ofstream(on_path / name) << "return 'host ran'\n";
  }
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path != nullptr ? old_path : "";
  ::setenv("PATH", (on_path.string() + ":" + saved_path).c_str(), 1);
  ::setenv("REGINA_MACROS", on_path.string().c_str(), 1);
  {
    installer_run run({}, {attempt});
    EXPECT_EQ(outcome("x = hostonly()"), "error 43");
    EXPECT_EQ(outcome("call hostonly; x = result"), "error 43");
    EXPECT_EQ(outcome("x = 'hostonly.cmd'()"), "error 43");
    EXPECT_EQ(outcome("x = '" + (on_path / "hostonly.cmd").string() + "'()"), "error 43");
  }
  ::setenv("PATH", saved_path.c_str(), 1);
  ::unsetenv("REGINA_MACROS");
  for (const char* name : names) std::filesystem::remove(cwd / name);
  std::filesystem::remove_all(on_path);
}

}  // namespace
