// Drives and system values: free space, the hard-error switch, the boot
// drive, the DOS device and its restart request, the default machine.
#include "helpers.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <unistd.h>

using cptest::machine_test;

namespace {

// Sets an environment variable for the life of the object.
class scoped_env {
 public:
  // The old value is copied into a string because setenv may invalidate the pointer that getenv
  // returned. A null value unsets the variable. The name is kept as a bare pointer, so it must
  // outlive the object, as a literal does.
  scoped_env(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // The optional tells a variable that was unset before from one that was set but empty, so each
  // state comes back as it was.
  ~scoped_env() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The cast makes the whole product 64 bits wide: 5000000 KB in 4096-byte units is 1250000 units,
// or 5120000000 bytes, more than 32 bits hold. Dividing last keeps sectors smaller than 1024 bytes
// from rounding to nothing.
uint64_t free_kb(const FSALLOCATE& a) {
  return static_cast<uint64_t>(a.cSectorUnit) * a.cUnitAvail * a.cbSector / 1024;
}

TEST(drives, FreeSpaceWithoutWrap) {
  struct free_case {
    unsigned long long kb;
    ULONG unit_bytes;  // expected allocation unit
  };
  const free_case cases[] = {
      {5000000, 4096},              // 4 KB clusters; bytes free exceed 32 bits
      {1023, 1024},                 // not a whole number of clusters: 1 KB units
      {0, 4096},                    // a full disk
      {0x100000000ull * 8, 16384},  // more units than 32 bits hold: larger units
  };
  for (const free_case& c : cases) {
    SCOPED_TRACE(c.kb);
    os2test::machine_options o;
    o.drives = "CD";
    o.free_kb = {{'d', c.kb}};
    os2test::machine m(o);
    FSALLOCATE a{};
    // Drive numbers count from 1 for A, so 4 asks for D, the drive given a size above.
    ASSERT_EQ(DosQueryFSInfo(4, FSIL_ALLOC, &a, sizeof a), (APIRET)NO_ERROR);
    EXPECT_EQ(free_kb(a), c.kb);
    // In the last case 2^35 KB is 2^33 units of 4 KB or 2^32 of 8 KB, both too many for a 32-bit
    // count; 16 KB units give 2^31, which fits.
    EXPECT_EQ(a.cSectorUnit * a.cbSector, c.unit_bytes);
    EXPECT_GE(a.cUnit, a.cUnitAvail);
  }
  // 5 000 000 KB in bytes, computed in 32 bits, would wrap.
  EXPECT_NE(static_cast<uint32_t>(5000000u * 1024u), 5000000ull * 1024);
}

TEST(drives, FreeSpaceFromEnvironmentOrHost) {
  // 12345 is no multiple of 4, so an exact answer also needs units below 4 KB. The value for D
  // starts with digits but has a trailing letter, so it must be rejected as a whole, not read as
  // 12.
  scoped_env e("OS2_FREE_KB_C", "12345");
  scoped_env bad("OS2_FREE_KB_D", "12x");
  os2test::machine_options o;
  o.drives = "CD";
  os2test::machine m(o);
  FSALLOCATE a{};
  ASSERT_EQ(DosQueryFSInfo(3, FSIL_ALLOC, &a, sizeof a), (APIRET)NO_ERROR);
  EXPECT_EQ(free_kb(a), 12345u);
  ASSERT_EQ(DosQueryFSInfo(0, FSIL_ALLOC, &a, sizeof a), (APIRET)NO_ERROR);  // current drive C
  EXPECT_EQ(free_kb(a), 12345u);
  // An unreadable value falls back to the host file system's free space.
  auto space = std::filesystem::space(m.root());
  ASSERT_EQ(DosQueryFSInfo(4, FSIL_ALLOC, &a, sizeof a), (APIRET)NO_ERROR);
  // The host's free space can change between the two readings, so the check allows a difference of
  // 64 MB, counted in KB.
  EXPECT_NEAR(static_cast<double>(free_kb(a)), static_cast<double>(space.available / 1024), 64.0 * 1024);
}

TEST_F(machine_test, FreeSpaceErrorsWithHardErrorsOff) {
  FSALLOCATE a{};
  // With hard errors off, a drive fault comes back as a return code. The switch is turned on again
  // below, before the checks that concern parameters and not drives.
  EXPECT_EQ(DosError(FERR_DISABLEHARDERR), (APIRET)NO_ERROR);
  EXPECT_EQ(DosQueryFSInfo(5, FSIL_ALLOC, &a, sizeof a), (APIRET)ERROR_INVALID_DRIVE);
  // Drive 1 is A, a diskette drive without a medium, hence not ready; 5 is E, which this machine
  // lacks, and 27 lies past Z.
  EXPECT_EQ(DosQueryFSInfo(1, FSIL_ALLOC, &a, sizeof a), (APIRET)ERROR_NOT_READY);
  EXPECT_EQ(DosQueryFSInfo(27, FSIL_ALLOC, &a, sizeof a), (APIRET)ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosError(FERR_ENABLEHARDERR), (APIRET)NO_ERROR);
  EXPECT_EQ(DosQueryFSInfo(3, 9, &a, sizeof a), (APIRET)ERROR_INVALID_LEVEL);
  EXPECT_EQ(DosQueryFSInfo(3, FSIL_ALLOC, &a, 4), (APIRET)ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosError(0x10), (APIRET)ERROR_INVALID_PARAMETER);
}

TEST(drives, BootDrive) {
  os2test::machine_options o;
  o.drives = "CE";
  // Booting from E while C also exists shows that the results follow the option and not the usual
  // C.
  o.boot_drive = 'E';
  os2test::machine m(o);
  ULONG v[QSV_MS_COUNT] = {};
  ASSERT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, v, sizeof(ULONG)), (APIRET)NO_ERROR);
  EXPECT_EQ(v[0], 5u);
  EXPECT_EQ(crt::getdrive(), 5);  // the boot drive is current at start
  EXPECT_TRUE(crt::exists("E:\\CONFIG.SYS"));
  EXPECT_TRUE(crt::exists("E:\\OS2\\INSTALL"));
  EXPECT_FALSE(crt::exists("C:\\CONFIG.SYS"));

  // The range starts at index 1, so the value of index i lands in v[i - 1]. For a range of one, as
  // above, it lands in v[0].
  ASSERT_EQ(DosQuerySysInfo(1, QSV_MS_COUNT, v, sizeof v), (APIRET)NO_ERROR);
  EXPECT_EQ(v[QSV_MAX_PATH_LENGTH - 1], (ULONG)CCHMAXPATH);
  EXPECT_EQ(v[QSV_BOOT_DRIVE - 1], 5u);
  EXPECT_EQ(DosQuerySysInfo(1, QSV_MS_COUNT, v, sizeof v - 1), (APIRET)ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQuerySysInfo(0, 1, v, sizeof v), (APIRET)ERROR_INVALID_PARAMETER);
  // A range whose start lies after its end is refused, like one that starts at 0.
  EXPECT_EQ(DosQuerySysInfo(6, 5, v, sizeof v), (APIRET)ERROR_INVALID_PARAMETER);

  // The environment's machine and boot drive, read again.
  scoped_env machine("OS2_MACHINE", m.root().c_str());
  scoped_env boot("OS2_BOOT_DRIVE", "c");
  // The two variables take effect only when the platform is set up again. The lower-case c must
  // count as drive 3, and E:\CONFIG.SYS being found below shows that the same folder is in use.
  os2test::reinit();
  ASSERT_EQ(DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, v, sizeof(ULONG)), (APIRET)NO_ERROR);
  EXPECT_EQ(v[0], 3u);
  EXPECT_TRUE(crt::exists("E:\\CONFIG.SYS"));
}

TEST(drives, DefaultMachineIsMadeOnFirstUse) {
  // The process id keeps test processes that run side by side out of each other's folder.
  std::string data = std::filesystem::temp_directory_path() / ("os2-default-" + std::to_string(::getpid()));
  {
    scoped_env xdg("XDG_DATA_HOME", data.c_str());
    // A null value unsets the variable, so neither a machine nor a boot drive set in the caller's
    // environment can stand in for the defaults.
    scoped_env machine("OS2_MACHINE", nullptr);
    scoped_env boot("OS2_BOOT_DRIVE", nullptr);
    os2test::reinit();
    std::string c = data + "/os2-installer/machine/C";
    EXPECT_EQ(os2test::host_path("C:\\CONFIG.SYS"), c + "/CONFIG.SYS");
    std::string text = cptest::read_file("C:\\CONFIG.SYS");
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(text.rfind("IFS=C:\\OS2\\HPFS.IFS", 0), 0u);
    EXPECT_NE(text.find("\r\nSET PATH="), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
    // Each line feed must follow a carriage return; one bare line feed anywhere fails the test.
    for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) ASSERT_EQ(text[i - 1], '\r');
    EXPECT_EQ(crt::query_attributes("C:\\OS2\\INSTALL"), FILE_DIRECTORY);
    EXPECT_EQ(crt::query_attributes("C:\\OS2\\DLL"), FILE_DIRECTORY);
    // Made once: a changed CONFIG.SYS stays.
    ASSERT_TRUE(cptest::write_file("C:\\CONFIG.SYS", "REM\r\n"));
    os2test::reinit();
    EXPECT_EQ(cptest::read_file("C:\\CONFIG.SYS"), "REM\r\n");
  }
  // The block has ended and the variables are restored, so this moves the platform off the
  // temporary folder before the folder is deleted.
  os2test::reinit();
  std::filesystem::remove_all(data);
}

// ---------------------------------------------------------------------------
// The DOS device

APIRET open_dos_device(HFILE& h) {
  ULONG action = 0;
  // Only an existing device is opened, never created, so a machine without one gives an error. The
  // action result is required by the call but not used.
  return DosOpen("\\DEV\\DOS$", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr);
}

TEST(dos_device, AbsentCannotBeOpened) {
  os2test::machine_options o;
  o.dos_device = false;
  os2test::machine m(o);
  HFILE h = 0;
  EXPECT_EQ(open_dos_device(h), (APIRET)ERROR_FILE_NOT_FOUND);
}

TEST(dos_device, PresentOpensAndRefusesOtherRequests) {
  os2test::machine m;
  HFILE h = 0;
  ASSERT_EQ(open_dos_device(h), (APIRET)NO_ERROR);
  EXPECT_GT(h, 2u);
  // Each request has one wrong half: first the category, then the function within the right
  // category. Together they show that the two are told apart. The full pair 0xD5, 0xAB is the
  // restart request.
  EXPECT_EQ(DosDevIOCtl(h, 0x80, 0xAB, nullptr, 0, nullptr, nullptr, 0, nullptr), (APIRET)ERROR_INVALID_CATEGORY);
  EXPECT_EQ(DosDevIOCtl(h, 0xD5, 0x01, nullptr, 0, nullptr, nullptr, 0, nullptr), (APIRET)ERROR_INVALID_FUNCTION);
  ULONG n = 0;
  char buf[4];
  EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), (APIRET)ERROR_INVALID_FUNCTION);
  EXPECT_EQ(DosClose(h), (APIRET)NO_ERROR);
  EXPECT_EQ(DosClose(h), (APIRET)ERROR_INVALID_HANDLE);
  // On a closed handle even the restart request fails with a handle error, and the test process
  // goes on.
  EXPECT_EQ(DosDevIOCtl(h, 0xD5, 0xAB, nullptr, 0, nullptr, nullptr, 0, nullptr), (APIRET)ERROR_INVALID_HANDLE);
}

// The hooks write to standard error because they run in the child process of the exit test: a
// variable set there would not reach the parent, while this text is matched by it. The text also
// shows the order of the calls.
void record_restart() { std::fputs("[restart]", stderr); }
void record_exit(int code) { std::fprintf(stderr, "[exit %d]", code); }

TEST(dos_device, RestartEndsTheSessionWithCodeZero) {
  os2test::machine m;
  // The hooks only record and return, so the exit with code 0 must come from the request itself.
  // Codes 9 and 8 mark a failed open and a request that returned.
  EXPECT_EXIT(
      {
        crt::set_restart_hook(record_restart);
        crt::set_exit_hook(record_exit);
        HFILE h = 0;
        if (open_dos_device(h) != NO_ERROR) std::_Exit(9);
        DosDevIOCtl(h, 0xD5, 0xAB, nullptr, 0, nullptr, nullptr, 0, nullptr);
        std::_Exit(8);  // not reached
      },
      ::testing::ExitedWithCode(0), "\\[restart\\]\\[exit 0\\]");
}

// ---------------------------------------------------------------------------
// Files through handles

TEST_F(machine_test, FileHandles) {
  HFILE h = 0;
  ULONG action = 0, n = 0;
  const ULONG rw = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE;
  // A missing file with no leave to create it is an open failure, while a missing directory on the
  // way is a path error, even when creating is allowed.
  EXPECT_EQ(DosOpen("C:\\H.DAT", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, rw, nullptr),
            (APIRET)ERROR_OPEN_FAILED);
  EXPECT_EQ(DosOpen("C:\\No\\H.DAT", &h, &action, 0, 0, OPEN_ACTION_CREATE_IF_NEW, rw, nullptr),
            (APIRET)ERROR_PATH_NOT_FOUND);
  ASSERT_EQ(
      DosOpen("C:\\H.DAT", &h, &action, 0, 0, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS, rw, nullptr),
      (APIRET)NO_ERROR);
  EXPECT_EQ(action, (ULONG)FILE_CREATED);
  ASSERT_EQ(DosWrite(h, "abcdef", 6, &n), (APIRET)NO_ERROR);
  EXPECT_EQ(n, 6u);
  ULONG pos = 0;
  // Two back from the end of six bytes is position 4, so the read of up to eight bytes returns
  // just the last two.
  ASSERT_EQ(DosSetFilePtr(h, -2, FILE_END, &pos), (APIRET)NO_ERROR);
  EXPECT_EQ(pos, 4u);
  char buf[8] = {};
  ASSERT_EQ(DosRead(h, buf, sizeof buf, &n), (APIRET)NO_ERROR);
  EXPECT_EQ(std::string(buf, n), "ef");
  EXPECT_EQ(DosSetFilePtr(h, -1, FILE_BEGIN, &pos), (APIRET)ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(DosClose(h), (APIRET)NO_ERROR);

  EXPECT_EQ(
      DosOpen("c:\\h.dat", &h, &action, 0, 0, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, rw, nullptr),
      (APIRET)ERROR_OPEN_FAILED);
  // Replacing empties the existing file, found here through another case, and reports it as
  // truncated and not as created.
  ASSERT_EQ(DosOpen("c:\\h.dat", &h, &action, 0, 0, OPEN_ACTION_REPLACE_IF_EXISTS, rw, nullptr), (APIRET)NO_ERROR);
  EXPECT_EQ(action, (ULONG)FILE_TRUNCATED);
  EXPECT_EQ(DosClose(h), (APIRET)NO_ERROR);
  EXPECT_EQ(cptest::read_file("C:\\H.DAT"), "");

  ASSERT_EQ(crt::set_attributes("C:\\H.DAT", FILE_READONLY), 0);
  EXPECT_EQ(DosOpen("C:\\H.DAT", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, rw, nullptr),
            (APIRET)ERROR_ACCESS_DENIED);
  // The read-only attribute blocks opening for writing but not for reading; the write then fails
  // because of the access the handle was opened with.
  ASSERT_EQ(DosOpen("C:\\H.DAT", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY, nullptr),
            (APIRET)NO_ERROR);
  EXPECT_EQ(DosWrite(h, "x", 1, &n), (APIRET)ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosClose(h), (APIRET)NO_ERROR);
  // An open flag of zero allows neither opening nor creating, so the call is refused as a bad
  // parameter although the file exists.
  EXPECT_EQ(DosOpen("C:\\H.DAT", &h, &action, 0, 0, 0, rw, nullptr), (APIRET)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosOpen("C:\\OS2", &h, &action, 0, 0, OPEN_ACTION_OPEN_IF_EXISTS, rw, nullptr),
            (APIRET)ERROR_ACCESS_DENIED);
}

// A pipe carries what is written to it; a duplicate of the write end made
// the standard error handle takes what the process writes there, until the
// saved handle is put back; the read end then sees the end.
TEST(pipes, StandardErrorThroughAPipe) {
  // All bits set in the target asks for a new handle, which is stored there; any other value, such
  // as 2, names the handle to be replaced.
  HFILE read_end = 0, write_end = 0, saved = 0xFFFFFFFFu, standard_error = 2;
  ULONG n = 0;
  ASSERT_EQ(DosCreatePipe(&read_end, &write_end, 4096), (APIRET)NO_ERROR);
  ASSERT_EQ(DosDupHandle(2, &saved), (APIRET)NO_ERROR);
  EXPECT_GT(saved, 2u);
  ASSERT_EQ(DosDupHandle(write_end, &standard_error), (APIRET)NO_ERROR);
  std::fputs("to the pipe", stderr);
  // The text must leave the stream while handle 2 still leads to the pipe, and before the direct
  // write, so that the "!" comes last.
  std::fflush(stderr);
  EXPECT_EQ(DosWrite(write_end, "!", 1, &n), (APIRET)NO_ERROR);
  // This also drops the duplicate of the write end held by handle 2. With write_end closed as
  // well, no writer is left; otherwise the read loop below would wait for more data instead of
  // seeing the end.
  ASSERT_EQ(DosDupHandle(saved, &standard_error), (APIRET)NO_ERROR);
  EXPECT_EQ(DosClose(saved), (APIRET)NO_ERROR);
  EXPECT_EQ(DosClose(write_end), (APIRET)NO_ERROR);
  std::string got;
  char buffer[64];
  while (DosRead(read_end, buffer, sizeof buffer, &n) == NO_ERROR && n > 0) got.append(buffer, n);
  EXPECT_EQ(got, "to the pipe!");
  EXPECT_EQ(DosRead(write_end, buffer, 1, &n), (APIRET)ERROR_INVALID_HANDLE);  // closed
  EXPECT_EQ(DosClose(read_end), (APIRET)NO_ERROR);
  HFILE other = 7;
  // Handle 7 is not open, so it cannot be a target. In the next call both handles are bad, and the
  // source is the one reported.
  EXPECT_EQ(DosDupHandle(2, &other), (APIRET)ERROR_INVALID_TARGET_HANDLE);
  EXPECT_EQ(DosDupHandle(12345, &other), (APIRET)ERROR_INVALID_HANDLE);
}

}  // namespace

namespace {

// A relative OS2_MACHINE is taken against the working directory at start:
// the host's working directory changing later does not move the machine.
TEST(drives, RelativeMachineFolderStaysPut) {
  namespace fs = std::filesystem;
  const fs::path base = fs::temp_directory_path() / ("os2-relative-" + std::to_string(::getpid()));
  fs::create_directories(base / "m" / "C");
  // A second machine folder of the same relative name, so that a path resolved too late would find
  // a drive C here and write to the wrong place without an error.
  fs::create_directories(base / "elsewhere" / "m" / "C");
  const fs::path before = fs::current_path();
  fs::current_path(base);
  {
    // The detour through ".." must be resolved too, since the host path is compared below with the
    // plain base/m/C.
    scoped_env machine("OS2_MACHINE", "./m/../m");
    os2test::reinit();
    fs::current_path(base / "elsewhere");
    EXPECT_TRUE(cptest::write_file("C:\\HERE.TXT", "here"));
    EXPECT_EQ(os2test::host_path("C:\\HERE.TXT"), (base / "m" / "C" / "HERE.TXT").string());
  }
  // The working directory lies inside the folder that is deleted at the end, so it is put back
  // first.
  fs::current_path(before);
  os2test::remove_machine();
  // A folder named by the environment, and the file in it, must outlast the removal of the
  // machine.
  EXPECT_TRUE(fs::exists(base / "m" / "C" / "HERE.TXT"));
  EXPECT_FALSE(fs::exists(base / "elsewhere" / "m" / "C" / "HERE.TXT"));
  fs::remove_all(base);
}

}  // namespace
