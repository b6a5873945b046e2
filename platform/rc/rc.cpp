// The emulation's resource compiler: reads a resource script of POINTER and
// BITMAP statements over OS/2 bitmap and pointer files and writes a C++
// source that hands every image to the window system's resource table when
// the program starts. On OS/2 the same script goes to the system's resource
// compiler instead.
//
//   os2rc SCRIPT.rc OUTPUT.cpp
//
// The script may use // and /* */ comments, #include "file.h" and #define
// NAME VALUE for its ids, and the load options of the statements (PRELOAD,
// LOADONCALL, MOVEABLE, FIXED, DISCARDABLE), which are read and ignored.
//
// Image files: a bitmap ("BM"), a colour pointer ("CP": the mask's header,
// the colour image's header, then their bits), a monochrome pointer ("PT"),
// or a bitmap array ("BA") of any of these, one image per element. Info
// headers of the 1.x form (12 bytes, RGB triples) and of the 2.x form (16 to
// 64 bytes, RGB2 quads); 1, 4, 8 and 24 bits per pixel, uncompressed. Rows
// are stored bottom row first, each padded to 4 bytes. A pointer's mask is
// twice the image's height: its lower half (stored first) the XOR mask, its
// upper half the AND mask. AND 1 XOR 0 is transparent.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRtPointer = 1;   // RT_POINTER
constexpr uint32_t kRtBitmap = 2;    // RT_BITMAP
constexpr uint32_t kMaxSide = 4096;  // the window system's limit on an image side

struct image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // top row first
};

struct resource {
  uint32_t type;
  uint32_t id;
  std::vector<image> images;
};

struct failure {
  std::string text;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) { throw failure{where + ": " + what}; }

// --- Image files ----------------------------------------------------------------

class bytes {
 public:
  bytes(std::vector<uint8_t> data, std::string name) : data_(std::move(data)), name_(std::move(name)) {}
  uint32_t u8(size_t at) const {
    check(at, 1);
    return data_[at];
  }
  uint32_t u16(size_t at) const {
    check(at, 2);
    return data_[at] | data_[at + 1] << 8;
  }
  uint32_t u32(size_t at) const { return u16(at) | u16(at + 2) << 16; }
  std::string type(size_t at) const {
    check(at, 2);
    return std::string{char(data_[at]), char(data_[at + 1])};
  }
  size_t size() const { return data_.size(); }
  const std::string& name() const { return name_; }
  void check(size_t at, size_t count) const {
    if (at > data_.size() || count > data_.size() - at) fail(name_, "truncated at byte " + std::to_string(at));
  }

 private:
  std::vector<uint8_t> data_;
  std::string name_;
};

// A file header (type, size, hot spot, offset of the bits) and its info header.
struct bitmap_header {
  std::string type;
  uint32_t bits_at = 0;
  uint32_t width = 0, height = 0, bit_count = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  size_t end = 0;                 // the byte after the colour table
};

constexpr size_t kFileHeaderSize = 14;  // usType, cbSize, xHotspot, yHotspot, offBits

bitmap_header read_header(const bytes& f, size_t at) {
  bitmap_header h;
  h.type = f.type(at);
  h.bits_at = f.u32(at + 10);
  size_t info = at + kFileHeaderSize;
  uint32_t cb_fix = f.u32(info);
  size_t table_entry;
  if (cb_fix == 12) {  // 1.x: USHORT cx, cy, cPlanes, cBitCount
    h.width = f.u16(info + 4);
    h.height = f.u16(info + 6);
    if (f.u16(info + 8) != 1) fail(f.name(), "more than one plane");
    h.bit_count = f.u16(info + 10);
    table_entry = 3;
  } else if (cb_fix >= 16 && cb_fix <= 64) {  // 2.x: ULONG cx, cy; USHORT cPlanes, cBitCount; ...
    h.width = f.u32(info + 4);
    h.height = f.u32(info + 8);
    if (f.u16(info + 12) != 1) fail(f.name(), "more than one plane");
    h.bit_count = f.u16(info + 14);
    if (cb_fix >= 20 && f.u32(info + 16) != 0) fail(f.name(), "compressed bitmaps are not supported");
    table_entry = 4;
  } else {
    fail(f.name(), "unknown info header size " + std::to_string(cb_fix));
  }
  if (h.bit_count != 1 && h.bit_count != 4 && h.bit_count != 8 && h.bit_count != 24)
    fail(f.name(), std::to_string(h.bit_count) + " bits per pixel are not supported");
  if (h.width == 0 || h.height == 0 || h.width > kMaxSide || h.height > 2 * kMaxSide)
    fail(f.name(), "image size " + std::to_string(h.width) + "x" + std::to_string(h.height));
  size_t colours = h.bit_count == 24 ? 0 : size_t{1} << h.bit_count;
  if (cb_fix >= 36 && table_entry == 4) {
    uint32_t used = f.u32(info + 32);
    if (used != 0 && used < colours) colours = used;
  }
  size_t table = info + cb_fix;
  for (size_t i = 0; i < colours; ++i) {
    size_t e = table + i * table_entry;
    h.palette.push_back(f.u8(e + 2) << 16 | f.u8(e + 1) << 8 | f.u8(e));  // blue, green, red
  }
  h.end = table + colours * table_entry;
  return h;
}

// Pixel (x, y) of the bits of h, y counted from the top of a picture of
// `rows` rows whose bottom row is row `first` of the stored ones; 0xRRGGBB.
uint32_t pixel(const bytes& f, const bitmap_header& h, uint32_t x, uint32_t stored_row) {
  size_t row_bytes = (size_t{h.width} * h.bit_count + 31) / 32 * 4;
  size_t row = h.bits_at + stored_row * row_bytes;
  if (h.bit_count == 24) {
    size_t p = row + size_t{x} * 3;
    return f.u8(p + 2) << 16 | f.u8(p + 1) << 8 | f.u8(p);
  }
  size_t bit = size_t{x} * h.bit_count;
  uint32_t byte = f.u8(row + bit / 8);
  uint32_t index = (byte >> (8 - h.bit_count - bit % 8)) & ((1u << h.bit_count) - 1);
  if (index >= h.palette.size()) fail(f.name(), "colour index " + std::to_string(index) + " past the colour table");
  return h.palette[index];
}

bool mask_bit(const bytes& f, const bitmap_header& h, uint32_t x, uint32_t stored_row) {
  return pixel(f, h, x, stored_row) != 0;
}

void put(image& im, uint32_t x, uint32_t y, uint32_t rgb, bool opaque) {
  uint8_t* p = &im.rgba[(size_t{y} * im.width + x) * 4];
  p[0] = opaque ? uint8_t(rgb >> 16) : 0;
  p[1] = opaque ? uint8_t(rgb >> 8) : 0;
  p[2] = opaque ? uint8_t(rgb) : 0;
  p[3] = opaque ? 255 : 0;
}

image new_image(uint32_t width, uint32_t height) {
  image im;
  im.width = width;
  im.height = height;
  im.rgba.assign(size_t{width} * height * 4, 0);
  return im;
}

image read_bitmap(const bytes& f, const bitmap_header& h) {
  image im = new_image(h.width, h.height);
  for (uint32_t y = 0; y < h.height; ++y)
    for (uint32_t x = 0; x < h.width; ++x) put(im, x, y, pixel(f, h, x, h.height - 1 - y), true);
  return im;
}

// A pointer: the mask of h (twice the height), and the colours of colour
// when there is a colour image (else black and white from the XOR mask).
image read_pointer(const bytes& f, const bitmap_header& mask, const bitmap_header* colour) {
  if (mask.bit_count != 1 || mask.height % 2 != 0) fail(f.name(), "a pointer's mask is 1 bit deep and of even height");
  uint32_t height = mask.height / 2;
  if (colour != nullptr && (colour->width != mask.width || colour->height != height))
    fail(f.name(), "the colour image and the mask differ in size");
  image im = new_image(mask.width, height);
  for (uint32_t y = 0; y < height; ++y) {
    uint32_t stored = height - 1 - y;
    for (uint32_t x = 0; x < mask.width; ++x) {
      bool x_or = mask_bit(f, mask, x, stored);
      bool and_ = mask_bit(f, mask, x, stored + height);
      if (and_ && !x_or) continue;  // transparent
      uint32_t rgb = colour != nullptr && !and_ ? pixel(f, *colour, x, stored) : x_or && !and_ ? 0xFFFFFF : 0;
      put(im, x, y, rgb, true);
    }
  }
  return im;
}

// One element at `at`: a bitmap, a colour pointer or a monochrome pointer.
image read_element(const bytes& f, size_t at) {
  bitmap_header h = read_header(f, at);
  if (h.type == "BM") return read_bitmap(f, h);
  if (h.type == "PT") return read_pointer(f, h, nullptr);
  if (h.type == "CP") {
    bitmap_header colour = read_header(f, h.end);
    if (colour.type != "CP") fail(f.name(), "a colour pointer's second header is missing");
    return read_pointer(f, h, &colour);
  }
  fail(f.name(), "unknown image type \"" + h.type + "\"");
}

std::vector<image> read_images(const bytes& f) {
  std::vector<image> images;
  if (f.type(0) != "BA") {
    images.push_back(read_element(f, 0));
    return images;
  }
  // BITMAPARRAYFILEHEADER2: usType, cbSize, offNext, cxDisplay, cyDisplay, then a file header.
  constexpr size_t kArrayHeaderSize = 14;
  size_t at = 0;
  for (int count = 0;; ++count) {
    if (count == 64) fail(f.name(), "more than 64 images in the array");
    if (f.type(at) != "BA") fail(f.name(), "bitmap array element " + std::to_string(count) + " is not \"BA\"");
    images.push_back(read_element(f, at + kArrayHeaderSize));
    size_t next = f.u32(at + 6);
    if (next == 0) break;
    if (next <= at) fail(f.name(), "bitmap array elements go backwards");
    at = next;
  }
  return images;
}

std::vector<uint8_t> read_file(const std::string& path, const std::string& where) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(where, "cannot open \"" + path + "\"");
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- The script -----------------------------------------------------------------

struct script_reader {
  std::map<std::string, std::string> defines;
  std::vector<resource> resources;
  int depth = 0;

  static std::string folder_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  }

  // The words of a line: names, numbers and quoted texts (quotes removed).
  static std::vector<std::string> words(const std::string& line, const std::string& where) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
      if (std::isspace(static_cast<unsigned char>(line[i])) || line[i] == ',') {
        ++i;
      } else if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        if (end == std::string::npos) fail(where, "unterminated text");
        out.push_back(line.substr(i + 1, end - i - 1));
        i = end + 1;
      } else {
        size_t end = i;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != ',') ++end;
        out.push_back(line.substr(i, end - i));
        i = end;
      }
    }
    return out;
  }

  uint32_t number(std::string word, const std::string& where) const {
    for (int hops = 0; defines.count(word) != 0; ++hops) {
      if (hops == 16) fail(where, "\"" + word + "\" is defined in a circle");
      word = defines.at(word);
    }
    while (word.size() > 2 && word.front() == '(' && word.back() == ')') word = word.substr(1, word.size() - 2);
    char* end = nullptr;
    unsigned long value = std::strtoul(word.c_str(), &end, 0);
    if (word.empty() || *end != '\0' || value == 0 || value > 0xFFFF)
      fail(where, "\"" + word + "\" is not a resource id");
    return static_cast<uint32_t>(value);
  }

  void statement(const std::vector<std::string>& w, const std::string& folder, const std::string& where) {
    static const char* const options[] = {"PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED", "DISCARDABLE"};
    uint32_t type = w[0] == "POINTER" ? kRtPointer : w[0] == "BITMAP" ? kRtBitmap : 0;
    if (type == 0) fail(where, "unknown statement \"" + w[0] + "\" (POINTER and BITMAP are known)");
    if (w.size() < 3) fail(where, w[0] + " needs an id and a file name");
    for (size_t i = 2; i + 1 < w.size(); ++i) {
      bool known = false;
      for (const char* o : options) known = known || w[i] == o;
      if (!known) fail(where, "unknown load option \"" + w[i] + "\"");
    }
    uint32_t id = number(w[1], where);
    for (const resource& r : resources)
      if (r.type == type && r.id == id) fail(where, w[0] + " " + std::to_string(id) + " is defined twice");
    std::string path = w.back().front() == '/' ? w.back() : folder + "/" + w.back();
    bytes file(read_file(path, where), path);
    std::vector<image> images = read_images(file);
    if (type == kRtBitmap && images.size() != 1) fail(where, "a BITMAP file holds one image");
    resources.push_back({type, id, std::move(images)});
  }

  void read(const std::string& path, const std::string& from) {
    if (++depth > 8) fail(from, "#include nests too deep");
    std::vector<uint8_t> raw = read_file(path, from);
    std::string text(raw.begin(), raw.end());
    std::string folder = folder_of(path);
    // Comments become blanks, keeping the line breaks.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == '"') {
        size_t end = text.find_first_of("\"\n", i + 1);
        if (end == std::string::npos) break;
        i = end;
      } else if (text[i] == '/' && text[i + 1] == '/') {
        while (i < text.size() && text[i] != '\n') text[i++] = ' ';
      } else if (text[i] == '/' && text[i + 1] == '*') {
        size_t end = text.find("*/", i + 2);
        if (end == std::string::npos) fail(path, "unterminated comment");
        for (size_t j = i; j < end + 2; ++j)
          if (text[j] != '\n') text[j] = ' ';
        i = end + 1;
      }
    }
    std::istringstream lines(text);
    std::string line;
    for (int number_of_line = 1; std::getline(lines, line); ++number_of_line) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string where = path + ":" + std::to_string(number_of_line);
      std::vector<std::string> w = words(line, where);
      if (w.empty()) continue;
      if (w[0] == "#pragma") continue;
      if (w[0] == "#include") {
        if (w.size() != 2) fail(where, "#include takes one file name");
        read(w[1].front() == '/' ? w[1] : folder + "/" + w[1], where);
      } else if (w[0] == "#define") {
        if (w.size() != 3) fail(where, "#define takes a name and a value");
        defines[w[1]] = w[2];
      } else if (w[0].front() == '#') {
        fail(where, "unknown directive \"" + w[0] + "\"");
      } else {
        statement(w, folder, where);
      }
    }
    --depth;
  }
};

std::string generate(const std::vector<resource>& resources, const std::string& script) {
  std::ostringstream out;
  size_t slash = script.find_last_of('/');
  out << "// Made by os2rc from " << (slash == std::string::npos ? script : script.substr(slash + 1))
      << ": the program's resources, handed to\n"
         "// the window system's resource table when the program starts.\n"
         "#include <os2.h>\n\nnamespace {\n\n";
  int n = 0;
  for (const resource& r : resources)
    for (const image& im : r.images) {
      out << "const BYTE image" << n++ << "[] = {";
      for (size_t i = 0; i < im.rgba.size(); ++i)
        out << (i % 24 == 0 ? "\n   " : "") << ' ' << unsigned(im.rgba[i]) << ',';
      out << "\n};\n\n";
    }
  out << "struct program_resources {\n  program_resources() {\n";
  n = 0;
  for (const resource& r : resources)
    for (const image& im : r.images)
      out << "    os2_register_resource(" << (r.type == kRtPointer ? "RT_POINTER" : "RT_BITMAP") << ", " << r.id << ", "
          << im.width << ", " << im.height << ", image" << n++ << ");\n";
  out << "  }\n} registered;\n\n}  // namespace\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: os2rc SCRIPT.rc OUTPUT.cpp\n");
    return 2;
  }
  try {
    script_reader reader;
    reader.read(argv[1], argv[1]);
    std::string source = generate(reader.resources, argv[1]);
    std::string temporary = std::string(argv[2]) + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary);
      out << source;
      if (!out.flush()) fail(argv[2], "cannot write");
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) fail(argv[2], "cannot write");
  } catch (const failure& f) {
    std::fprintf(stderr, "os2rc: %s\n", f.text.c_str());
    return 2;
  }
  return 0;
}
