// Progress display: the slider follows files_done / files_total.

#include "installer/installer.h"

std::atomic<int32_t> progress_position{0};
// Stand-in for the slider's shaft length until the slider is queried.
std::atomic<int32_t> progress_range{100};

int32_t installer_progress_position(int32_t done, int32_t total, int32_t range) {
  if (total == 0) return 0;
  double position = static_cast<double>(done) / static_cast<double>(total) * static_cast<double>(range);
  if (position >= 2147483647.0) return INT32_MAX;  // a count past its total never overflows
  if (position <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(position);
}

void installer_progress() {
  if (single_member_run.load(std::memory_order_relaxed) != 0) return;
  int32_t total = files_total.load(std::memory_order_relaxed);
  if (total == 0) return;
  int32_t range = progress_range.load(std::memory_order_relaxed);
  if (range == 0) return;
  progress_position.store(installer_progress_position(files_done.load(std::memory_order_relaxed), total, range),
                          std::memory_order_relaxed);
}
