// /LIST and /VERIFY: the installer's header and packages, and a check of
// every archive, decoded in memory. Neither changes anything.

#include <os2.h>
#include <os2crt.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ace/ace.h"
#include "common/ascii.h"
#include "installer/installer.h"

// Returns 0, or 1 with the first fault found in error; entries decoded before a fault stay in the
// list. It moves own_file and points the region globals at archive n.
int installer_archive_entries(int n, std::vector<installer_entry>& entries, std::string& error) {
  entries.clear();
  error.clear();
  installer_locate_archive(n);  // ends the process when the marker is missing
  // The locate call above sets files_total and region_length, so neither may be read before it.
  const int32_t declared_files = files_total;
  // The length is a number parsed from the file and can be negative; cast unchecked to size_t it
  // would ask for a huge buffer.
  std::vector<unsigned char> bytes(static_cast<size_t>(region_length > 0 ? region_length : 0));
  archive_region_open(nullptr, 0);
  size_t got = 0;
  while (got < bytes.size()) {
    const int32_t r = archive_region_read(bytes.data() + got, static_cast<int32_t>(bytes.size() - got));
    // Zero means the region or the file has ended; without this break a truncated installer would
    // loop forever.
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  archive_region_close(0);
  files_done = 0;
  // With 1000 bytes declared and 900 read, this reports 100 bytes early. Being set before
  // decoding, it wins over the later faults, which are only recorded while error is empty.
  if (got < bytes.size()) error = "the archive ends " + std::to_string(bytes.size() - got) + " bytes early";

  ace_memory_sink sink;
  sink.begin = [&](const ace_entry_info& info) {
    // crc_ok starts false, so an entry whose end callback never comes is not taken for a good one.
    entries.push_back({info.name, info.original_size, info.file_time, info.attributes, info.crc32, false});
  };
  sink.end = [&](const ace_entry_info&, bool crc_ok) {
    if (entries.empty()) return;
    entries.back().crc_ok = crc_ok;
    if (!crc_ok && error.empty()) error = "CRC error in " + entries.back().name;
  };
  sink.error = [&](const char* text) {
    if (error.empty()) {
      std::string t = text;
      for (char& c : t)
        if (c == '\n' || c == '\r') c = ' ';
      // Text of nothing but spaces has no first non-space, so it is kept whole and the loop below
      // empties it. The test after decoding can then still supply a message.
      error = t.substr(t.find_first_not_of(' ') == std::string::npos ? 0 : t.find_first_not_of(' '));
      while (!error.empty() && error.back() == ' ') error.pop_back();
    }
  };
  // Passes the bytes really read, not the declared length, so the entries in front of a cut can
  // still be listed.
  const int result = ace_decode_memory(bytes.data(), static_cast<ULONG>(got), sink);
  if (result != 0 && error.empty()) error = "the archive cannot be decoded (error " + std::to_string(result) + ")";
  // Compared only when nothing else failed, because a decode that stopped early would give a low
  // count as well.
  if (error.empty() && static_cast<int32_t>(entries.size()) != declared_files)
    error = "holds " + std::to_string(entries.size()) + " entries, its prelude says " + std::to_string(declared_files);
  return error.empty() ? 0 : 1;
}

int installer_run_list() {
  const installer_header_record& h = installer_header;
  for (int i = 0; i < installer_header_text_fields; ++i) {
    const std::string* text = installer_header_text(h, i);
    std::printf("%-17s %s\n", installer_header_field_names[i], installer_expand(text ? *text : "").c_str());
  }
  std::printf("%-17s %d\n", installer_header_field_names[installer_archive_count_field], h.archive_count);
  std::printf("install path      %s\n", install_path);
  if (installer_is_signed) std::printf("signed by         %s\n", installer_signer_text(installer_signer).c_str());
  int faults = 0;
  for (int n = 0; n < h.archive_count && n < installer_package_slots; ++n) {
    std::vector<installer_entry> entries;
    std::string error;
    const int bad = installer_archive_entries(n, entries, error);
    faults += bad;
    unsigned long long bytes = 0;
    int files = 0;
    for (const installer_entry& e : entries) {
      if (e.attributes & ace_attr_directory) continue;
      ++files;
      bytes += e.size;
    }
    std::printf("%s %d: %s, %d files, %llu bytes%s%s\n", n == 0 ? "archive" : "package", n,
                n == 0 ? "pages" : installer_package_name(n), files, bytes, bad ? ", damaged: " : "", error.c_str());
  }
  return faults ? exit_damaged : 0;
}

int installer_run_verify() {
  const installer_header_record& h = installer_header;
  if (installer_is_signed)
    std::printf("signed by %s: the signature holds\n", installer_signer_text(installer_signer).c_str());
  int faults = 0;
  if (h.archive_count < 1) {
    const std::string text = "the header names no archive (archive count " + std::to_string(h.archive_count) + ")";
    installer_console_line(text.c_str());
    std::printf("damaged: no archives, so no page to start with\n");
    return exit_damaged;
  }
  for (int n = 0; n < h.archive_count && n < installer_package_slots; ++n) {
    std::vector<installer_entry> entries;
    std::string error;
    if (installer_archive_entries(n, entries, error) != 0) {
      installer_console_line(("archive " + std::to_string(n) + ": " + error).c_str());
      ++faults;
      continue;
    }
    if (n == 0) {
      bool first_page = false;
      for (const installer_entry& e : entries) first_page = first_page || ascii_equal_nocase(e.name, "page1.cmd");
      if (!first_page) {
        installer_console_line("archive 0: no page1.cmd, the installer's first page");
        ++faults;
        continue;
      }
    }
    std::printf("archive %d: %zu entries, every CRC matches\n", n, entries.size());
  }
  if (faults) {
    std::printf("damaged: %d of %d archives\n", faults, h.archive_count);
    return exit_damaged;
  }
  std::printf("sound: %d archives\n", h.archive_count);
  return 0;
}
