// Reference screenshots: an expect-screenshot step compares the screen with
// a stored picture. The references are read when the session starts (the
// sandbox closes the host afterwards); the screen, and on a mismatch the
// difference picture, go to the screenshots folder like any screenshot.
#include <os2crt.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "display.h"
#include "user.h"

namespace os2user {

namespace {

// A picture that could not be read and one that was never tried, as in update mode, look the same:
// readable stays false and image stays empty.
struct reference {
  bool readable = false;
  display::picture image;
};

// The lock covers both the options and the map. load_references fills them, and expect_screenshot
// holds the lock for its whole run.
struct reference_state {
  std::mutex lock;
  reference_options options;
  std::map<std::string, reference> pictures;  // by step name
};
// The state is never deleted, so a thread still in a step while the process exits does not find it
// destroyed.
reference_state& state() {
  static reference_state* s = new reference_state;
  return *s;
}

// An unset variable and an empty one give the same result.
std::string env(const char* name) {
  const char* v = crt::getenv(name);
  return v ? v : "";
}

int channel(uint32_t v, int shift) { return int((v >> shift) & 0xFF); }

// A channel must be off by more than the limit: with limit 48, values 10 and 58 still match, 10
// and 59 differ. The top byte is compared like the colours.
bool differs(uint32_t a, uint32_t b, int limit) {
  for (int shift : {0, 8, 16, 24}) {
    if (std::abs(channel(a, shift) - channel(b, shift)) > limit) return true;
  }
  return false;
}

// Differing pixels in red over a pale copy of the reference.
display::picture difference(const display::picture& screen, const display::picture& ref, int limit) {
  display::picture out = ref;
  // Both pictures are walked with one index, so they must have equal dimensions; expect_screenshot
  // checks that before it calls this.
  for (size_t i = 0; i < ref.pixels.size(); ++i) {
    if (differs(screen.pixels[i], ref.pixels[i], limit)) {
      out.pixels[i] = 0xFFFF0000u;
      continue;
    }
    uint32_t p = ref.pixels[i];
    int grey = (channel(p, 16) + channel(p, 8) + channel(p, 0)) / 3;
    // grey / 4 is 0 to 63, so the result runs from 192 (black) to 255 (white) and never spills
    // into the next channel when shifted.
    uint32_t pale = uint32_t(192 + grey / 4);
    out.pixels[i] = 0xFF000000u | pale << 16 | pale << 8 | pale;
  }
  return out;
}

std::string percent_text(double p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f%%", p);
  return buf;
}

}  // namespace

bool reference_options_from_env(const std::string& steps_file, reference_options* out, std::string* error) {
  // Settings gather in a local copy, so a malformed tolerance leaves *out untouched.
  reference_options o;
  o.folder = env("OS2_REFERENCES");
  if (o.folder.empty()) o.folder = default_references(steps_file);
  o.update = env("OS2_UPDATE_REFERENCES") == "1";
  const std::string limits = env("OS2_REFERENCE_TOLERANCE");
  if (!limits.empty() && !parse_tolerance(limits, &o.limits)) {
    *error = "OS2_REFERENCE_TOLERANCE " + in_quotes(limits) + " is not CHANNEL,PERCENT (such as 48,0.001)";
    return false;
  }
  *out = o;
  return true;
}

void load_references(const std::vector<step>& steps, const reference_options& options) {
  reference_state& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.options = options;
  for (const step& st : steps) {
    // A name used by several steps is read once. texts[0] exists because make_step demands one
    // text for this verb.
    if (st.verb != "expect-screenshot" || s.pictures.count(st.texts[0])) continue;
    reference& r = s.pictures[st.texts[0]];
    if (!options.update) {
      // A failed read is not reported here; it turns into the "no reference" answer when the step
      // runs.
      r.readable =
          display::read_png((std::filesystem::path(options.folder) / (st.texts[0] + ".png")).string(), &r.image);
    }
  }
}

std::string expect_screenshot(const std::string& name, const std::string& screenshots) {
  reference_state& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  std::error_code ec;
  std::filesystem::create_directories(screenshots, ec);
  const std::string shot = (std::filesystem::path(screenshots) / (name + ".png")).string();
  const std::string ref_path = (std::filesystem::path(s.options.folder) / (name + ".png")).string();
  display::picture screen = display::render_screen();
  // The screen is written before any comparison, so the picture is there even when the reference
  // is missing or does not match.
  if (!display::write_png(screen, shot)) return "cannot write " + shot;
  if (s.options.update) return "";
  auto found = s.pictures.find(name);
  if (found == s.pictures.end() || !found->second.readable) {
    return "no reference " + in_quotes(ref_path) + " (mkinstaller test --update-references writes it)";
  }
  const display::picture& ref = found->second.image;
  // Counting and drawing differences need pictures of one size, so another size ends the step
  // here.
  if (ref.width != screen.width || ref.height != screen.height) {
    return "the screen is " + std::to_string(screen.width) + "x" + std::to_string(screen.height) + ", the reference " +
           in_quotes(ref_path) + " " + std::to_string(ref.width) + "x" + std::to_string(ref.height);
  }
  const int limit = s.options.limits.channel;
  long count = display::count_differences(screen, ref, limit);
  const double share = 100.0 * double(count) / double(screen.pixels.size());
  // A share equal to the allowance passes. On a 640x480 screen, 0.001 percent of 307200 pixels is
  // 3.072, so three differing pixels pass and four fail.
  if (share <= s.options.limits.percent) return "";
  const std::string diff_name = name + ".diff.png";
  display::write_png(difference(screen, ref, limit), (std::filesystem::path(screenshots) / diff_name).string());
  return "the screen does not match " + in_quotes(ref_path) + ": " + std::to_string(count) + " of " +
         std::to_string(screen.pixels.size()) + " pixels (" + percent_text(share) + ") differ by more than " +
         std::to_string(limit) + ", over the " + percent_text(s.options.limits.percent) +
         " allowed (the difference: " + diff_name + ")";
}

}  // namespace os2user
