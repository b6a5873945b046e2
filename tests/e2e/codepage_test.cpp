// National characters end to end: a manifest, pages and file names written
// in UTF-8, packed by mkinstaller into the installer's code page, installed
// by the stub onto an emulated machine of that code page and removed again;
// the person on the host sees UTF-8 throughout.

#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

const fs::path work = fs::path(E2E_WORK_DIR) / std::to_string(::getpid()) / "codepage";

struct built {
  int code = -1;
  std::string err;
};

built sh(const std::string& cmd, const fs::path& dir) {
  const fs::path err = dir / "stderr.txt";
  built b;
  b.code = run("/bin/sh", {"-c", cmd + " 2> '" + err.string() + "'"}, dir, {}, 120).code;
  b.err = read_file(err);
  return b;
}

built mkinstaller(const std::string& args, const fs::path& dir) {
  return sh("'" + std::string(MKINSTALLER_BINARY) + "' " + args, dir);
}

// The page shows a national text in a message box and ends the installer.
const char* const page1 =
    "/* Größe */\n"
    "call inst_mesg 'Größe: äöü ß é è'\n"
    "call inst_exit\n";

void write_sources(const fs::path& dir, unsigned page, const char* pages_text = page1) {
  fs::remove_all(dir);
  write_file(dir / "pages/page1.cmd", pages_text);
  write_file(dir / "pages/LIESMICH.TXT", "Übersicht für Größe\r\n");
  write_file(dir / "base/MÜLL.TXT", "m\r\n");           // national letters in a name
  write_file(dir / "base/Übersicht/für.txt", "f\r\n");  // ... of a folder and below it
  write_file(dir / "base/plain.txt", "p\r\n");
  write_file(dir / "app.toml",
             "application = 'Übersetzer'\nversion = '1.0'\ntitle = 'Übersetzer Setup'\n"
             "path = 'C:\\ÜBERSETZER'\ncodepage = " +
                 std::to_string(page) +
                 "\n[[archive]]\nname = 'scripts'\ndir = 'pages'\ntext = ['LIESMICH.TXT']\n"
                 "[[archive]]\nname = 'Basis'\ndir = 'base'\n");
}

std::map<std::string, std::string> machine_env(const fs::path& dir, unsigned page) {
  return {{"OS2_MACHINE", (dir / "machine").string()},
          {"OS2_DISPLAY", "headless"},
          {"OS2_CODEPAGE", std::to_string(page)},
          {"OS2_TRANSCRIPT", (dir / "transcript.txt").string()}};
}

// The installer of dir run with a steps file on a fresh machine of code page 850.
outcome run_steps(const fs::path& dir, const std::string& steps) {
  write_file(dir / "steps.txt", steps);
  fs::create_directories(dir / "machine/C/OS2/INSTALL");
  std::map<std::string, std::string> env = machine_env(dir, 850);
  env["OS2_USER"] = (dir / "steps.txt").string();
  env["OS2_SCREENSHOTS"] = dir.string();
  return run((dir / "setup").string(), {}, dir, env, 120);
}

// Fault classes: UTF-8 bytes packed as ACE names or shown as texts, names
// written to the host in code-page bytes, a national text that no step can
// match, the uninstall missing files whose names are not ASCII.
TEST(Codepage, NamesAndTextsInEveryCodePageFromPackToUninstall) {
  struct page_case {
    unsigned page;
    const char* muell;  // MÜLL.TXT in the page
  };
  for (const page_case c : {page_case{850, "M\x9aLL.TXT"}, page_case{437, "M\x9aLL.TXT"}}) {
    SCOPED_TRACE(c.page);
    const fs::path dir = work / ("names-" + std::to_string(c.page));
    write_sources(dir, c.page);
    built b = mkinstaller("build app.toml -o setup --stub '" + std::string(INSTALL_BINARY) + "'", dir);
    ASSERT_EQ(b.code, 0) << b.err;
    const std::string image = read_file(dir / "setup");
    EXPECT_NE(image.find(c.muell), std::string::npos);     // the ACE name in the code page
    EXPECT_EQ(image.find("MÜLL.TXT"), std::string::npos);  // not its UTF-8 bytes
    EXPECT_NE(image.find("\x9a"
                         "bersetzer"),
              std::string::npos);  // the header field too

    // The listing is for the person: UTF-8 whatever the installer holds.
    b = sh("OS2_CODEPAGE=" + std::to_string(c.page) + " '" + MKINSTALLER_BINARY + "' list setup > list.txt", dir);
    ASSERT_EQ(b.code, 0) << b.err;
    const std::string list = read_file(dir / "list.txt");
    EXPECT_NE(list.find("MÜLL.TXT"), std::string::npos) << list;
    EXPECT_NE(list.find("Übersicht\\für.txt"), std::string::npos) << list;
    EXPECT_NE(list.find("Übersetzer Setup"), std::string::npos) << list;

    // So is the stub's console: /LIST on a machine of the code page.
    b = sh("OS2_MACHINE=machine OS2_CODEPAGE=" + std::to_string(c.page) + " ./setup /LIST > stub-list.txt", dir);
    EXPECT_EQ(b.code, 0) << b.err;
    EXPECT_NE(read_file(dir / "stub-list.txt").find("Übersetzer Setup"), std::string::npos)
        << read_file(dir / "stub-list.txt");

    // Installed onto a machine of the same code page: UTF-8 host names.
    fs::create_directories(dir / "machine/C/OS2/INSTALL");
    write_file(dir / "machine/C/CONFIG.SYS", "PROTSHELL=C:\\OS2\\PMSHELL.EXE\r\n");
    write_file(dir / "app.rsp",
               "Packages = Basis\nPath = C:\\ÜBERSETZER\nObjects = no\nConfigSys = no\n"
               "ConfirmUninstall = yes\n");
    outcome o = run((dir / "setup").string(), {"/R:app.rsp"}, dir, machine_env(dir, c.page), 120);
    ASSERT_EQ(o.code, 0) << o.transcript << read_file(dir / "stderr.txt");
    const fs::path app = dir / "machine/C/ÜBERSETZER";
    EXPECT_EQ(read_file(app / "MÜLL.TXT"), "m\r\n");
    EXPECT_EQ(read_file(app / "Übersicht/für.txt"), "f\r\n");
    const std::string log = read_file(dir / "machine/C/OS2/INSTALL/QKINST.LOG");
    EXPECT_NE(log.find(std::string("\\") + c.muell), std::string::npos) << log;  // the log is OS/2 text

    o = run((dir / "setup").string(), {"/U", "/R:app.rsp"}, dir, machine_env(dir, c.page), 120);
    EXPECT_EQ(o.code, 0) << o.transcript;
    EXPECT_FALSE(fs::exists(app / "MÜLL.TXT"));
    EXPECT_FALSE(fs::exists(app / "Übersicht/für.txt"));
  }
}

TEST(Codepage, PagesAreConvertedByteForByteAndShownInUtf8) {
  const fs::path dir = work / "pages";
  write_sources(dir, 850);
  built b = mkinstaller("build app.toml -o setup --stub '" + std::string(INSTALL_BINARY) + "'", dir);
  ASSERT_EQ(b.code, 0) << b.err;

  // The same pages saved by an OS/2 editor in 850, packed as they are.
  const fs::path raw = work / "pages-850";
  write_sources(raw, 850,
                "/* Gr\x94\xe1"
                "e */\ncall inst_mesg 'Gr\x94\xe1"
                "e: \x84\x94\x81 \xe1 \x82 \x8a'\ncall inst_exit\n");
  write_file(raw / "pages/LIESMICH.TXT",
             "\x9a"
             "bersicht f\x81r Gr\x94\xe1"
             "e\r\n");
  write_file(raw / "app.toml", read_file(raw / "app.toml") + "");
  std::string manifest = read_file(raw / "app.toml");
  manifest.replace(manifest.find("text = ['LIESMICH.TXT']"), 23, "in_codepage = true");
  write_file(raw / "app.toml", manifest);
  b = mkinstaller("build app.toml -o setup --stub '" + std::string(INSTALL_BINARY) + "'", raw);
  ASSERT_EQ(b.code, 0) << b.err;
  for (const fs::path& d : {dir, raw}) {
    b = mkinstaller("extract setup 0 out", d);
    ASSERT_EQ(b.code, 0) << b.err;
  }
  EXPECT_EQ(read_file(dir / "out/page1.cmd"), read_file(raw / "out/page1.cmd"));
  EXPECT_EQ(read_file(dir / "out/LIESMICH.TXT"), read_file(raw / "out/LIESMICH.TXT"));
  EXPECT_EQ(read_file(dir / "out/LIESMICH.TXT"),
            "\x9a"
            "bersicht f\x81r Gr\x94\xe1"
            "e\r\n");

  // A steps file written in UTF-8 answers the box; the transcript is UTF-8.
  const outcome o = run_steps(dir, "answer \"Größe: äöü\" \"OK\"\n");
  EXPECT_EQ(o.code, 0) << o.transcript;
  EXPECT_NE(o.transcript.find("message \"Übersetzer Setup\" \"Größe: äöü ß é è\" buttons OK"), std::string::npos)
      << o.transcript;
  EXPECT_NE(o.transcript.find("step 1 ok: answer \"Größe: äöü\" \"OK\""), std::string::npos) << o.transcript;
}

// Fault class: a steps file's UTF-8 text that no national window text can
// match (the package list, a button, a window title).
TEST(Codepage, StepsSelectClickAndWaitForNationalTexts) {
  const fs::path dir = work / "steps";
  write_sources(dir, 850,
                "w = zt_window_new(HWND_DESKTOP, 'Übersetzer: Größe', ZT_FCF_TITLEBAR + ZT_FCF_DLGBORDER)\n"
                "v = zt_box_new(BOXVERT, 4)\n"
                "call zt_box_pack_start w, v, 0, 0, 1, 1, 0\n"
                "b = zt_button_new('Schließen', 1)\n"
                "call zt_box_pack_start v, b, 100, 30, 1, 0, 4\n"
                "call inst_setbutton b, 'exit'\n"
                "call zt_window_set_pos_size w, 100, 100, 300, 150\n"
                "call zt_window_show w\n"
                "call inst_packages\n"
                "return 0\n");
  std::string manifest = read_file(dir / "app.toml");
  manifest += "[[archive]]\nname = 'Größere Beispiele'\ndir = 'base'\n";
  write_file(dir / "app.toml", manifest);
  built b = mkinstaller("build app.toml -o setup --stub '" + std::string(INSTALL_BINARY) + "'", dir);
  ASSERT_EQ(b.code, 0) << b.err;
  const outcome o =
      run_steps(dir, "select \"Größere Beispiele\"\nclick \"Ok\"\nwait \"Übersetzer: Größe\"\nclick \"Schließen\"\n");
  EXPECT_EQ(o.code, 0) << o.transcript;
  for (const char* line : {"step 1 ok: select \"Größere Beispiele\"", "step 3 ok: wait \"Übersetzer: Größe\"",
                           "step 4 ok: click \"Schließen\"", "window \"Übersetzer: Größe\" shown"})
    EXPECT_NE(o.transcript.find(line), std::string::npos) << line << "\n" << o.transcript;
}

TEST(Codepage, WhatTheCodePageLacksIsAnErrorNamingFileAndLine) {
  struct lack {
    const char* what;
    const char* page1;
    const char* manifest_extra;
    const char* says;
  };
  const lack cases[] = {
      {"page", "/* ok */\nsay 'fine'\ncall inst_mesg 'Preis: 5 €'\n", "",
       "page1.cmd line 3: '€' is not in code page 850"},
      {"field", page1, "copyright_typo = 1\n", "unknown field 'copyright_typo'"},
      {"code page", page1, "codepage = 1252\n", "field 'codepage' must be one of the code pages 437, 850"},
  };
  for (const lack& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = work / "lacks";
    write_sources(dir, 850, c.page1);
    std::string manifest = read_file(dir / "app.toml");
    if (std::string(c.manifest_extra).find("codepage") != std::string::npos)
      manifest.replace(manifest.find("codepage = 850\n"), 15, "");
    write_file(dir / "app.toml", c.manifest_extra + manifest);
    const built b = mkinstaller("build app.toml -o setup --stub '" + std::string(INSTALL_BINARY) + "'", dir);
    EXPECT_EQ(b.code, 2) << b.err;
    EXPECT_NE(b.err.find(c.says), std::string::npos) << b.err;
    EXPECT_FALSE(fs::exists(dir / "setup"));
  }
  // A file name with a character the code page lacks.
  const fs::path dir = work / "lacks-name";
  write_sources(dir, 850);
  write_file(dir / "base/€uro.txt", "e");
  const built b = mkinstaller("build app.toml -o setup --stub '" + std::string(INSTALL_BINARY) + "'", dir);
  EXPECT_EQ(b.code, 2) << b.err;
  EXPECT_NE(b.err.find("€uro.txt' holds '€', which code page 850 does not have"), std::string::npos) << b.err;
}

}  // namespace
}  // namespace e2e
