// What mkinstaller tells a packager beyond hard errors: warnings about an
// installer that builds but would not work as meant, and a progress bar
// while the archives are compressed.
#pragma once

#include "tools/mkinstaller/mkinstaller.h"

#include "tools/acepack/acepack.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace mk {

// What a built installer would do wrong, each one line naming the field or
// the member and the entry. Errors (the build fails):
// - a REXX program of archive 0 that does not parse (member, page line): page1.cmd,
//   every page and closing script a literal call names, every shared routine
//   called, every .cmd member that starts with "/*".
// Warnings:
// - an entry of fields 4 to 10 whose package number names no package;
// - an archive below the archive count without a package name, or missing;
// - no "page1.cmd" in archive 0;
// - a literal member name in a page script call (inst_start's closing
//   script, inst_setbutton's script, the members of inst_viewfile,
//   inst_mleview and inst_grabfile) that archive 0 does not hold;
// - any other .cmd member that does not parse (a batch file shipped as data);
// - a call of an inst_ or zt_ name that is none of the installer's functions;
// - a page that calls inst_start where no page calls inst_setwindow;
// - a 'config_paths' entry for a variable that CONFIG.SYS sets with "SET "
//   (PATH, DPATH, HELP, ...), which the entry would never extend.
struct packager_findings {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};
packager_findings packager_check(const payload& p);

// What the REXX interpreter finds wrong while it reads the script as the
// stub runs it (behind the prelude; nothing of it runs): one text per error,
// "archive 0, MEMBER line N: REXX error E, TEXT". Empty when it is sound.
std::vector<std::string> rexx_syntax_findings(const std::string& member, const std::string& script);

// The build command: builds the installer next to output, prints the
// errors and warnings and moves it into place. An error, or with werror any
// warning, gives exit code 2 and no output file. Result: the exit code.
int build_checked(const manifest& m, const std::filesystem::path& stub, const std::filesystem::path& output,
                  bool werror, const std::string& manifest_path, std::ostream& err);

// Packs the members collected for an archive with their names in the plan's
// code page; for archive 0 (pages) its page scripts and text members
// converted too, unless the plan holds code-page text already.
bool pack_in_codepage(const archive_plan& plan, bool pages, std::vector<acepack::pack_input>& inputs,
                      const acepack::pack_options& options, std::FILE* out, uint64_t& size, uint32_t& files,
                      std::string& error);

// A progress bar for packing one archive, drawn on the terminal (stderr);
// none when stderr is no terminal.
std::function<void(uint64_t done, uint64_t total)> archive_progress(const std::string& name);

}  // namespace mk
