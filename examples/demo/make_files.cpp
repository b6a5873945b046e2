// Stages the demo installer's sources: copies the manifest, the page scripts
// and the hand-written files of examples/demo, and generates the rest of the
// packages (documentation chapters, program modules, sample drawings, message
// files) from a fixed seed, so that every run writes the same bytes with the
// same time stamps.
//
//   demo_files EXAMPLE_DIR OUT_DIR [--small]
//
// --small writes a few files per package (for tests that run the installer
// many times); the page scripts and the manifest are the same.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every staged file carries this time stamp: 2026-11-02 10:24:00 UTC.
constexpr int64_t stamp_seconds = 1793615040;

// Carries the output root, the size mode, the random generator and the running totals through all
// the make_ functions. They share one generator, so each draw depends on those before it: adding,
// removing or reordering a generated file changes the bytes of the files generated after it.
struct stager {
  fs::path out;
  bool small = false;
  std::mt19937 rng{20261102u};
  size_t files = 0;
  uintmax_t bytes = 0;

  // Gives a value from 0 to bound - 1; bound must not be zero. The standard fixes the output of
  // mt19937 but not that of its distribution classes, so the plain remainder keeps the bytes equal
  // across standard libraries.
  uint32_t next(uint32_t bound) { return static_cast<uint32_t>(rng() % bound); }

  // Creates missing parent folders and replaces an existing file. The result of create_directories
  // is not looked at, because a missing folder makes the open fail and is reported below.
  bool write(const fs::path& relative, const std::string& data) {
    const fs::path path = out / relative;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Closing before the test flushes the buffer, so an error that appears only then, such as a
    // full disk, is caught too.
    f.close();
    if (!f) {
      std::cerr << "demo_files: cannot write " << path << "\n";
      return false;
    }
    // Totals grow only after a successful write; main prints them at the end.
    ++files;
    bytes += data.size();
    return true;
  }

  // Pseudo-English paragraphs with CR LF line ends, wrapped at 72 columns.
  std::string prose(size_t size) {
    // The position and number of the words decide what each draw picks, so any edit to this list
    // changes the generated text and, through the shared generator, the files after it.
    static const char* const words[] = {
        "the",          "drawing", "layer",   "tool",    "palette",   "window", "select",  "object", "curve",
        "shape",        "colour",  "fill",    "outline", "grid",      "snap",   "export",  "bitmap", "vector",
        "page",         "zoom",    "and",     "of",      "to",        "with",   "a",       "is",     "on",
        "each",         "when",    "you",     "can",     "press",     "mouse",  "button",  "menu",   "option",
        "setting",      "file",    "folder",  "print",   "font",      "text",   "frame",   "guide",  "ruler",
        "template",     "style",   "group",   "align",   "rotate",    "scale",  "mirror",  "undo",   "history",
        "clip",         "art",     "library", "preview", "Workplace", "Shell",  "desktop", "drag",   "drop",
        "Presentation", "Manager", "profile", "macro",   "REXX",      "script", "command"};
    std::string text;
    size_t column = 0;
    bool start = true;
    // size is a lower bound: the loop stops after the word that reaches it, and a final line end
    // is added. A size of 0 gives just CR LF.
    while (text.size() < size) {
      std::string word = words[next(sizeof words / sizeof *words)];
      if (start) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
      start = false;
      // About one word in eleven ends a sentence, and about one in seven of those also ends the
      // paragraph. The second draw happens only at a sentence end.
      const bool end = next(11) == 0;
      if (end) word += next(7) == 0 ? ".\r\n\r\n" : ".";
      // The extra 1 stands for the space before the word. At column 66 a five-letter word gives
      // exactly 72 and stays, while a six-letter word gives 73 and starts a new line.
      if (column + word.size() + 1 > 72) {
        text += "\r\n";
        column = 0;
      } else if (column > 0) {
        text += ' ';
        ++column;
      }
      text += word;
      // A word that carries a paragraph break leaves the text at the start of a line, so the next
      // word gets no space before it.
      column = word.find('\n') != std::string::npos ? 0 : column + word.size();
      start = end;
    }
    return text + "\r\n";
  }

  // Module-like bytes: a header, then runs of code-like bytes mixed with
  // repeated tables and strings, so they compress about as real programs do.
  std::string binary(size_t size, const std::string& magic) {
    // The magic counts towards size, as the result is cut to size at the end.
    std::string data = magic;
    while (data.size() < size) {
      switch (next(4)) {
        case 0:  // random "code"
          // The length, 64 to 255 bytes, is drawn once before the loop, and then there is one draw
          // for each byte.
          for (uint32_t n = 64 + next(192); n > 0; --n) data += static_cast<char>(next(256));
          break;
        case 1:  // a table of small integers
          // Between 32 and 127 bytes, with values from 0 to 15 only, which compress far better
          // than the random stretches.
          for (uint32_t n = 32 + next(96); n > 0; --n) data += static_cast<char>(next(16));
          break;
        case 2:  // an earlier stretch again
          // With 512 bytes or less nothing is added and the loop simply draws again; the guard
          // also keeps the subtraction below from wrapping.
          if (data.size() > 512) {
            // The start lies at least 257 bytes before the end and the copy is at most 231 bytes
            // long, so the stretch is never cut short.
            size_t from = next(static_cast<uint32_t>(data.size() - 256));
            data += data.substr(from, 32 + next(200));
          }
          break;
        default:  // resource strings
          data += prose(40 + next(120));
          data += '\0';
      }
    }
    // Each pass adds a whole stretch and may overshoot, so the surplus is dropped here and the
    // file has exactly the size asked for.
    data.resize(size);
    return data;
  }

  // The full count must not exceed the name array a caller indexes with it, for example 20 for
  // plugins.
  size_t count(size_t full, size_t few) const { return small ? few : full; }
  // In small mode 420000 becomes 420000 / 16 + 64 = 26314. The added 64 keeps even a tiny length
  // above zero.
  size_t length(size_t full) const { return small ? full / 16 + 64 : full; }
};

// Copies the regular files below from, keeping their subfolders under to. It goes through
// stager::write, so the files are counted, but it draws no random numbers, so editing the
// hand-written files leaves the generated bytes alone.
bool copy_tree(const fs::path& from, const fs::path& to, stager& s) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!s.write(to / fs::relative(it->path(), from), data)) return false;
  }
  // The loop also ends when opening or advancing the iterator fails, and a missing source folder
  // arrives here as well. It counts as a failure, not as an empty tree.
  if (ec) std::cerr << "demo_files: cannot read " << from << ": " << ec.message() << "\n";
  return !ec;
}

// Pads the number to two digits: "CHAPTER", 1 and "TXT" give CHAPTER01.TXT. Names are cut at 63
// characters.
std::string numbered(const char* stem, size_t n, const char* ext) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%02zu.%s", stem, n, ext);
  return name;
}

// Once a write fails, ok stops every later step, so nothing more is generated and the message from
// write is the last one.
bool make_editor(stager& s) {
  const fs::path p = "files/editor";
  bool ok = s.write(p / "SKYEDIT.EXE", s.binary(s.length(420000), "MZ\x90\x00LX"));
  ok = ok && s.write(p / "SKYTIMER.SYS", s.binary(s.length(18000), "\xff\xff\xff\xff"));
  ok = ok && s.write(p / "SKYSRV.EXE", s.binary(s.length(64000), "MZ\x90\x00LX"));
  static const char* const dlls[] = {"SKYCORE", "SKYGPI", "SKYPRINT", "SKYFONT", "SKYCLIP", "SKYREXX"};
  for (size_t i = 0; ok && i < s.count(6, 2); ++i)
    ok = s.write(p / "DLL" / (std::string(dlls[i]) + ".DLL"), s.binary(s.length(90000 + 20000 * i), "MZ\x90\x00LX"));
  static const char* const plugins[] = {"BEZIER", "BLUR",   "EMBOSS", "GRID",   "HATCH",  "LENS",   "MOSAIC",
                                        "NOISE",  "OFFSET", "POSTER", "RIPPLE", "SHADOW", "SKETCH", "SPIRAL",
                                        "STAMP",  "TILE",   "TWIRL",  "WAVE",   "WEAVE",  "ZOOM"};
  // Sizes rise by 900 bytes with each plug-in, from 14000 to 31100 in a full run. The INI text
  // uses no random numbers.
  for (size_t i = 0; ok && i < s.count(20, 3); ++i) {
    const fs::path dir = p / "PLUGINS" / plugins[i];
    ok = s.write(dir / (std::string(plugins[i]) + ".DLL"), s.binary(s.length(14000 + 900 * i), "MZ\x90\x00LX")) &&
         s.write(dir / (std::string(plugins[i]) + ".INI"),
                 "[Plugin]\r\nName=" + std::string(plugins[i]) + "\r\nVersion=2.4\r\nEnabled=1\r\n");
  }
  // Counts from 1, so the bound is inclusive: SKYHLP01 to SKYHLP12, or two files in small mode.
  for (size_t i = 1; ok && i <= s.count(12, 2); ++i)
    ok = s.write(p / "HELP" / numbered("SKYHLP", i, "HLP"), s.binary(s.length(30000), "HSP\x10"));
  for (size_t i = 1; ok && i <= s.count(16, 2); ++i)
    ok = s.write(p / "TEMPLATE" / numbered("TEMPL", i, "SKY"), s.binary(s.length(6000), "SKY2"));
  return ok;
}

// Chapters grow with their number, from about 9150 to 18000 bytes in a full run. In the help pages
// only the paragraph text is random, and the markup around it is added to its length.
bool make_docs(stager& s) {
  const fs::path p = "files/docs/DOC";
  bool ok = true;
  for (size_t i = 1; ok && i <= s.count(60, 4); ++i)
    ok = s.write(p / "REFERENCE" / numbered("CHAPTER", i, "TXT"), s.prose(s.length(9000 + 150 * i)));
  for (size_t i = 1; ok && i <= s.count(70, 4); ++i) {
    std::string page = "<html><head><title>Skyline Editor/2 help page " + std::to_string(i) +
                       "</title></head>\r\n<body>\r\n<h1>Topic " + std::to_string(i) + "</h1>\r\n<p>" +
                       s.prose(s.length(5000)) + "</p>\r\n</body></html>\r\n";
    ok = s.write(p / "HTML" / numbered("TOPIC", i, "HTM"), page);
  }
  for (size_t i = 1; ok && i <= s.count(24, 2); ++i)
    ok = s.write(p / "IMAGES" / numbered("FIG", i, "BMP"), s.binary(s.length(22000), "BM"));
  return ok;
}

// Writes 6 * 14 = 84 drawings in a full run and 2 * 2 = 4 in small mode.
bool make_samples(stager& s) {
  static const char* const topics[] = {"ARCHITEC", "CARTOONS", "DIAGRAMS", "LOGOS", "MAPS", "NATURE"};
  bool ok = true;
  for (size_t t = 0; ok && t < s.count(6, 2); ++t)
    for (size_t i = 1; ok && i <= s.count(14, 2); ++i)
      ok = s.write(fs::path("files/samples/SAMPLES") / topics[t] / numbered("DRAW", i, "SKY"),
                   s.binary(s.length(12000 + 700 * i), "SKY2"));
  return ok;
}

bool make_languages(stager& s) {
  static const char* const languages[] = {"DE", "ES", "FR", "IT", "JA", "NL", "PT", "SV"};
  bool ok = true;
  for (size_t l = 0; ok && l < s.count(8, 2); ++l) {
    const fs::path dir = fs::path("files/nls/NLS") / languages[l];
    // The && chain fixes the order of the three draws from the generator; passing them as
    // arguments of one call would leave it to the compiler.
    ok = s.write(dir / "SKYEDIT.MSG", s.binary(s.length(26000), "MKMSGF")) &&
         s.write(dir / "SKYEDIT.HLP", s.binary(s.length(48000), "HSP\x10")) &&
         s.write(dir / "README.TXT", s.prose(s.length(4000)));
  }
  return ok;
}

// Must run after the last write, since creating or writing files sets new times. The iterator
// visits folders as well as files, so subfolders get the stamp too, but root itself does not.
void stamp_tree(const fs::path& root) {
  // The file clock may count from another epoch than the system clock, so the UTC seconds are
  // converted rather than used directly.
  const auto when = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(stamp_seconds)));
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::last_write_time(it->path(), when, ec);
}

}  // namespace

int main(int argc, char** argv) {
  // A fourth argument other than --small is refused here, so testing argc alone is enough to set
  // small below.
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--small")) {
    std::cerr << "usage: demo_files EXAMPLE_DIR OUT_DIR [--small]\n";
    return 2;
  }
  const fs::path example = argv[1];
  stager s;
  s.out = argv[2];
  s.small = argc == 4;
  std::error_code ec;
  // Clears both trees first, or files from an earlier full run would remain beside a later small
  // one. Anything else in the output folder is kept.
  fs::remove_all(s.out / "files", ec);
  fs::remove_all(s.out / "pages", ec);
  fs::create_directories(s.out, ec);
  // Copied directly and not through stager::write, so the manifest is not in the printed totals.
  // An output folder that could not be created also shows up as an error here.
  fs::copy_file(example / "demo.toml", s.out / "demo.toml", fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::cerr << "demo_files: cannot copy " << example / "demo.toml"
              << ": " << ec.message() << "\n";
    return 1;
  }
  // The order matters twice: generated files replace copied ones of the same name, and the four
  // make_ calls draw from one generator in turn, so swapping them changes their bytes.
  bool ok = copy_tree(example / "pages", "pages", s) && copy_tree(example / "content", "files", s) && make_editor(s) &&
            make_docs(s) && make_samples(s) && make_languages(s);
  if (!ok) return 1;
  stamp_tree(s.out / "pages");
  stamp_tree(s.out / "files");
  std::cout << "staged " << s.files << " files, " << s.bytes << " bytes in " << s.out.string() << "\n";
  return 0;
}
