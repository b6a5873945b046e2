// Code pages: texts of the emulated machine are 8-bit strings in its code
// page, as on OS/2 (850 unless OS2_CODEPAGE says otherwise). What faces the
// person on the host (the display's glyphs, the transcript, host file names)
// is UTF-8; these are the conversions between the two.
//
// The tables come from the C library's iconv, built once per code page; the
// machine's own is built when the program starts, before the process is
// confined (iconv loads its converters from files). Upper case follows the
// C library's wide-character mapping, where the result exists in the code
// page. Nothing here throws.
#pragma once

#include <string>
#include <string_view>

namespace codepage {

// The code pages a machine can be set to (those of OS/2's national versions
// that glibc's iconv knows). "IBM850" and the like name them there.
inline constexpr unsigned known_pages[] = {437, 850, 852, 855, 857, 860, 861, 863, 865, 866, 869};
inline constexpr unsigned default_page = 850;
bool is_known(unsigned page);

// The machine's code page: OS2_CODEPAGE when it names a known page, else 850.
// read_setting reads the variable again (the platform's start and re-init);
// it returns false, keeping the default, for a value that names no known page.
unsigned machine_page();
bool read_setting();

// Makes the tables of page ready now (false: iconv cannot convert it).
bool prepare(unsigned page);

// Code-page bytes to UTF-8. Every byte converts; one the page leaves
// undefined becomes U+FFFD.
std::string to_utf8(std::string_view text, unsigned page);
inline std::string to_utf8(std::string_view text) { return to_utf8(text, machine_page()); }

// UTF-8 to code-page bytes. False when the text is not UTF-8 or holds a
// character the page lacks: *bad (when given) is then the byte offset of
// the first such character, and out holds what came before it.
bool from_utf8(std::string_view text, unsigned page, std::string& out, size_t* bad = nullptr);
inline bool from_utf8(std::string_view text, std::string& out, size_t* bad = nullptr) {
  return from_utf8(text, machine_page(), out, bad);
}

// Whether text is valid UTF-8 (host names of machines made before code
// pages were kept may be raw bytes).
bool is_utf8(std::string_view text);

// The upper case of a code-page byte (itself when it has none in the page).
unsigned char upper(unsigned char c, unsigned page);
inline unsigned char upper(unsigned char c) { return upper(c, machine_page()); }
// Every byte of text in its upper case in page, in place.
void upper_in_place(std::string& text, unsigned page);
// Whether two code-page texts are equal ignoring case.
bool equal_ignoring_case(std::string_view a, std::string_view b, unsigned page);

}  // namespace codepage
