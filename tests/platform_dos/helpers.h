// Shared helpers of the Control Program and C runtime tests.
#pragma once

#include <os2.h>
#include <os2crt.h>
#include <os2test.h>

#include <gtest/gtest.h>

#include <string>

#include "os2_files.h"

namespace cptest {

// Binary mode writes the bytes as given, with no change of line ends. The file is closed even
// after a short write, and a failed close counts as failure because buffered data may be lost
// there.
inline bool write_file(const char* path, const std::string& text) {
  std::FILE* f = crt::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

inline std::string read_file(const char* path) { return testsupport::read_os2_file(path); }

// The year is stored as an offset from 1980, so 1995 becomes 15. Nothing is range-checked, which
// lets tests build dates such as February 30th.
inline FDATE date(int year, int month, int day) {
  FDATE d{};
  d.year = static_cast<USHORT>(year - 1980);
  d.month = static_cast<USHORT>(month);
  d.day = static_cast<USHORT>(day);
  return d;
}

inline FTIME time(int hours, int minutes, int seconds) {
  FTIME t{};
  t.hours = static_cast<USHORT>(hours);
  t.minutes = static_cast<USHORT>(minutes);
  // Seconds are held in steps of two, so an odd value loses one: 5 is stored as 2 and means 4.
  t.twosecs = static_cast<USHORT>(seconds / 2);
  return t;
}

inline bool same(const FDATE& a, const FDATE& b) { return a.year == b.year && a.month == b.month && a.day == b.day; }
inline bool same(const FTIME& a, const FTIME& b) {
  return a.hours == b.hours && a.minutes == b.minutes && a.twosecs == b.twosecs;
}

// A fresh machine with drives C and D for every test.
class machine_test : public ::testing::Test {
 protected:
  // Static, because it runs in the initialiser of machine_, before the fixture is fully built.
  static os2test::machine_options two_drives() {
    os2test::machine_options o;
    o.drives = "CD";
    return o;
  }
  os2test::machine machine_{two_drives()};
  std::string host(const char* os2_path) { return os2test::host_path(os2_path); }
};

}  // namespace cptest
