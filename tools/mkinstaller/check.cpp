// Checking an installer: every archive is found, matches its prelude, and every
// entry decodes with the installer's own extractor to its stored CRC.

#include "tools/mkinstaller/mkinstaller.h"

#include "ace/ace.h"

namespace mk {

int check_installer(const std::filesystem::path& path, std::ostream& out, std::ostream& err) {
  payload p;
  std::string error;
  if (!read_payload(path, p, error)) {
    err << error << "\n";
    return 2;
  }
  installer_file in(path);
  if (!in.readable(err)) return 2;
  int faults = 0;
  auto fault = [&](const std::string& text) {
    err << text << "\n";
    ++faults;
  };
  if (!p.header_complete) fault("the header has no \"~\" within its reading window");
  installer_key signer;
  const int signature = signature_state(path, signer, error);
  if (signature == installer_damaged) fault("the signature block is damaged: " + error);
  if (signature == installer_signed) out << "signed by " << installer_signer_text(signer) << ": the signature holds\n";
  if (static_cast<int32_t>(p.archives.size()) < p.header.archive_count)
    fault("archive " + std::to_string(p.archives.size()) + " is missing");
  for (int n = 1; n < p.header.archive_count && n < installer_package_slots; ++n)
    if (n >= p.header.package_name_count) fault("archive " + std::to_string(n) + " has no package name");

  for (const payload_archive& a : p.archives) {
    const std::string where = "archive " + std::to_string(a.number);
    if (!a.complete) {
      fault(where + ": the prelude's length runs past the end of the file");
      continue;
    }
    ace_walk walk;
    if (!ace_walk_file(in.file, a.offset, static_cast<uint64_t>(a.length), walk)) {
      fault(where + ": " + walk.error);
      continue;
    }
    if (static_cast<int32_t>(walk.files) != a.files)
      fault(where + ": the prelude counts " + std::to_string(a.files) + " files, the archive holds " +
            std::to_string(walk.files));

    int entries = 0;
    int bad = 0;
    ace_memory_sink sink;
    sink.end = [&](const ace_entry_info& e, bool crc_ok) {
      ++entries;
      if (!crc_ok) {
        ++bad;
        fault(where + ": " + e.name + ": CRC error");
      }
    };
    sink.error = [&](const char* text) { fault(where + ": " + text); };
    const int result = ace_decode_file(in.file, a.offset, static_cast<ULONG>(a.length), sink);
    if (result != 0) fault(where + ": extraction stopped (error " + std::to_string(result) + ")");
    out << where << ": " << entries << " entries, " << (bad == 0 && result == 0 ? "sound" : "faulty") << "\n";
  }
  if (faults == 0) out << "all archives sound\n";
  return faults == 0 ? 0 : 2;
}

}  // namespace mk
