// Code-page tables from iconv, and the conversions and case mapping over them.

#include "codepage.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <unordered_map>

namespace codepage {

namespace {

// Stands for a byte without a character. It is kept out of byte_of, so U+FFFD in UTF-8 input
// cannot be converted back to a byte.
constexpr char32_t replacement = 0xFFFD;
constexpr size_t page_count = std::size(known_pages);

// Filled once by build and only read afterwards, so lookups need no lock once tables_of has
// returned the table.
struct page_tables {
  std::array<char32_t, 256> unicode{};     // each byte's character (U+FFFD where undefined)
  std::array<std::string, 256> utf8{};     // the same, encoded
  std::array<unsigned char, 256> upper{};  // each byte's upper case in the page
  std::unordered_map<char32_t, unsigned char> byte_of;
  // Stays false when iconv lacks the page. The build is not repeated, so that answer holds for the
  // life of the process.
  bool ready = false;
};

// Shares its index with built and known_pages; index_of supplies it.
std::array<page_tables, page_count> tables;
std::array<std::once_flag, page_count> built;
std::atomic<unsigned> current_page{default_page};

int index_of(unsigned page) {
  for (size_t i = 0; i < page_count; ++i)
    if (known_pages[i] == page) return static_cast<int>(i);
  return -1;
}

// Expects a valid code point and does not check it. U+00E9 becomes C3 A9, and U+2592 becomes E2 96
// 92.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The character at text[at] and its length in bytes; 0 for a byte that
// starts no well-formed sequence (overlong forms, surrogates and values past
// U+10FFFF included).
size_t decode_utf8(std::string_view text, size_t at, char32_t& c) {
  // Bytes are read as unsigned, since a negative char would upset the mask tests and shifts.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b = byte(at);
  size_t n;
  // Smallest value that needs a sequence of this length; anything below it is an overlong form. C0
  // 80 decodes to 0, under 0x80, and is refused.
  char32_t min;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    n = 2, c = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, c = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Guards the reads below against a sequence cut off by the end of the text. The caller keeps at
  // below text.size(), so the subtraction cannot wrap.
  if (text.size() - at < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9, c starts as 3 and becomes 3 << 6 | 0x29,
    // which is 0xE9.
    c = c << 6 | (byte(at + i) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

// The character of one byte of the page through iconv; U+FFFD when iconv
// has none for it.
char32_t convert_byte(iconv_t cd, unsigned char b) {
  char in[1] = {static_cast<char>(b)};
  unsigned char out[8] = {};
  char* in_at = in;
  char* out_at = reinterpret_cast<char*>(out);
  size_t in_left = 1, out_left = sizeof out;
  // Resets the converter, so a byte that failed leaves no state behind for the next.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Four bytes of output are exactly one UTF-32 character; a byte that yields none or several
  // counts as undefined.
  if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1) || sizeof out - out_left != 4)
    return replacement;
  // Put together byte by byte, so the host's byte order does not matter. The last byte is widened
  // first to keep its shift out of the sign bit.
  return static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24);
}

// Upper case through the C library's Unicode locale (the "C" locale maps
// only ASCII), else ASCII alone.
char32_t upper_of(char32_t c) {
  // Created once, on first use, and kept. A separate locale object leaves the process's own locale
  // untouched.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (unicode != static_cast<locale_t>(nullptr))
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), unicode));
  return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

// Works in two passes, because a capital can sit at a higher byte than its small letter: in page
// 437, é is 0x82 and É is 0x90. Upper case can be looked up only once byte_of is complete.
void build(unsigned page, page_tables& t) {
  const std::string name = "IBM" + std::to_string(page);
  // Naming the byte order keeps iconv from writing a byte order mark ahead of the character.
  iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  for (int b = 0; b < 256; ++b) {
    const char32_t c = convert_byte(cd, static_cast<unsigned char>(b));
    t.unicode[b] = c;
    append_utf8(t.utf8[b], c);
    // emplace keeps the first entry, so if two bytes share a character, the lower one is used for
    // converting back.
    if (c != replacement) t.byte_of.emplace(c, static_cast<unsigned char>(b));
  }
  iconv_close(cd);
  for (int b = 0; b < 256; ++b) {
    const auto found = t.byte_of.find(upper_of(t.unicode[b]));
    // A byte keeps its own value when the page lacks the capital, as with ÿ in page 437, or when
    // the byte is undefined.
    t.upper[b] = found != t.byte_of.end() ? found->second : static_cast<unsigned char>(b);
  }
  t.ready = true;
}

// The tables of page; nullptr when it is not known or iconv lacks it.
const page_tables* tables_of(unsigned page) {
  const int i = index_of(page);
  if (i < 0) return nullptr;
  // Threads asking for the same page at once wait for a single build; other pages are not held up.
  std::call_once(built[i], [&] { build(page, tables[i]); });
  return tables[i].ready ? &tables[i] : nullptr;
}

}  // namespace

bool is_known(unsigned page) { return index_of(page) >= 0; }

// Relaxed order is enough because only the number is shared; the tables are synchronised by
// call_once.
unsigned machine_page() { return current_page.load(std::memory_order_relaxed); }

// An unset or empty variable selects the default page and returns true; an unusable value also
// selects the default but returns false. The result concerns the setting alone, not whether iconv
// has the page.
bool read_setting() {
  const char* v = std::getenv("OS2_CODEPAGE");
  unsigned page = default_page;
  bool good = true;
  if (v != nullptr && *v != '\0') {
    char* end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    // The whole value must be a number: "850x" stops at the x and is refused.
    good = *end == '\0' && is_known(static_cast<unsigned>(n));
    if (good) page = static_cast<unsigned>(n);
  }
  current_page.store(page);
  prepare(page);
  return good;
}

// Builds the tables ahead of first use; false means the page is unknown or iconv lacks it.
bool prepare(unsigned page) { return tables_of(page) != nullptr; }

std::string to_utf8(std::string_view text, unsigned page) {
  // ASCII is the same in every page and in UTF-8: most texts need no table.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  const page_tables* t = tables_of(page);
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (t != nullptr) {
      out += t->utf8[b];
    } else {
      // Without tables, ASCII still passes and each other byte becomes U+FFFD, so this direction
      // never fails.
      append_utf8(out, b < 0x80 ? b : replacement);
    }
  }
  return out;
}

// Stops at the first character it cannot convert, with *bad set to its byte offset and out holding
// what came before. On success *bad is left untouched.
bool from_utf8(std::string_view text, unsigned page, std::string& out, size_t* bad) {
  const page_tables* t = tables_of(page);
  // Cleared before text is read, so text must not be a view into out.
  out.clear();
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const size_t n = decode_utf8(text, at, c);
    unsigned char b = 0;
    bool found = false;
    if (n != 0 && t != nullptr) {
      const auto it = t->byte_of.find(c);
      found = it != t->byte_of.end();
      if (found) b = it->second;
    } else if (n != 0 && c < 0x80) {
      found = true;
      b = static_cast<unsigned char>(c);
    }
    // Malformed UTF-8 and a valid character the page lacks are reported alike.
    if (!found) {
      if (bad != nullptr) *bad = at;
      return false;
    }
    out.push_back(static_cast<char>(b));
    at += n;
  }
  return true;
}

// Checks form only, not whether a page has the characters; empty text passes.
bool is_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const size_t n = decode_utf8(text, at, c);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

unsigned char upper(unsigned char c, unsigned page) {
  const page_tables* t = tables_of(page);
  if (t != nullptr) return t->upper[c];
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

void upper_in_place(std::string& text, unsigned page) {
  // Fetched once for the whole text. Case mapping goes byte for byte, so the length never changes.
  const page_tables* t = tables_of(page);
  for (char& ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    ch = static_cast<char>(t != nullptr ? t->upper[c] : c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
}

bool equal_ignoring_case(std::string_view a, std::string_view b, unsigned page) {
  // One byte is one character here, so texts of different length cannot be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(static_cast<unsigned char>(a[i]), page) != upper(static_cast<unsigned char>(b[i]), page)) return false;
  return true;
}

}  // namespace codepage
