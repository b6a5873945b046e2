// A folder swapped for a link to an outside folder, again and again, while
// installs of many files run: nothing is ever written outside the machine.
// Each install does what the extractor does for an entry (query, make the
// parents, create and write, set the times); several run at once, each
// with its own swapper, with either resolver.
#include "helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// The extractor's steps for one file entry; failures are expected while
// the swapper runs and are not errors here.
void install_one(const std::string& path) {
  FILESTATUS3 info;
  DosQueryPathInfo(path.c_str(), FIL_STANDARD, &info, sizeof info);
  for (size_t i = 3; i < path.size(); ++i) {
    if (path[i] != '\\') continue;
    std::string parent = path.substr(0, i);
    if (!crt::exists(parent.c_str())) crt::mkdir(parent.c_str());
  }
  if (std::FILE* f = crt::fopen(path.c_str(), "wb")) {
    std::fputs("payload", f);
    std::fclose(f);
  }
  if (DosQueryPathInfo(path.c_str(), FIL_STANDARD, &info, sizeof info) == NO_ERROR) {
    info.fdateLastWrite = cptest::date(2001, 2, 3);
    info.ftimeLastWrite = cptest::time(4, 5, 6);
    DosSetPathInfo(path.c_str(), FIL_STANDARD, &info, sizeof info, 0);
  }
}

// Swaps each folder in turn for a link to outside and back until stop;
// the real folder waits beside it meanwhile. One thread swaps all of
// them, so no swap goes through another's link. Returns the swaps.
long swap_until(const std::vector<std::string>& folders, const std::string& outside, const std::atomic<bool>& stop) {
  long swaps = 0;
  for (size_t turn = 0; !stop.load(); ++turn) {
    const std::string& folder = folders[turn % folders.size()];
    const std::string away = folder + ".away";
    bool moved = ::rename(folder.c_str(), away.c_str()) == 0;
    if (::symlink(outside.c_str(), folder.c_str()) == 0) {
      ++swaps;
      std::this_thread::yield();
      ::unlink(folder.c_str());
    }
    if (moved) ::rename(away.c_str(), folder.c_str());
    std::this_thread::yield();
  }
  return swaps;
}

size_t files_below(const std::string& dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    ++n;
  }
  return n;
}

class swap_race : public cptest::machine_test, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { os2test::use_component_walk(GetParam()); }
  void TearDown() override { os2test::use_component_walk(false); }
};
INSTANTIATE_TEST_SUITE_P(resolvers, swap_race, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "walk" : "openat2"; });

TEST_P(swap_race, NothingIsWrittenOutside) {
  constexpr int installs = 4;
  constexpr int files_each = 3000;
  const auto deadline = clock_type::now() + std::chrono::milliseconds(1500);
  const std::string outside = machine_.root() + "-outside";
  fs::create_directory(outside);

  std::atomic<bool> stop{false};
  std::atomic<int> running{installs};
  std::atomic<long> written{0}, swaps{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < installs; ++n) {
    const std::string app = "APP" + std::to_string(n);
    ASSERT_EQ(crt::mkdir(("D:\\" + app).c_str()), 0);
    // The swapped folders: the package's top folder, and one inside it.
    threads.emplace_back([&, app] {
      const std::string top = machine_.root() + "/D/" + app;
      swaps += swap_until({top + "/SUB", top}, outside, stop);
    });
    threads.emplace_back([&, app] {
      for (int i = 0; i < files_each && clock_type::now() < deadline; ++i) {
        install_one("D:\\" + app + "\\SUB\\DIR" + std::to_string(i % 7) + "\\F" + std::to_string(i) + ".TXT");
        ++written;
      }
      if (--running == 0) stop = true;
    });
  }
  for (std::thread& t : threads) t.join();

  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(written.load(), 0);
  EXPECT_EQ(files_below(outside), 0u) << "written outside the machine";
  // The installs went on between swaps: files landed where they belong.
  EXPECT_GT(files_below(machine_.root() + "/D"), static_cast<size_t>(installs));
  fs::remove_all(outside);
}

}  // namespace
