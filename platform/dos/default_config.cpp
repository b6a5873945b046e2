// CONFIG.SYS of a freshly made machine: a plain OS/2 Warp boot drive.
#include "state.h"

namespace os2cp {

namespace {

// One entry per line, without its line end.
const char* const config_lines[] = {
    "IFS=C:\\OS2\\HPFS.IFS /CACHE:2048 /CRECL:64 /AUTOCHECK:C",
    "PROTSHELL=C:\\OS2\\PMSHELL.EXE",
    "SET USER_INI=C:\\OS2\\OS2.INI",
    "SET SYSTEM_INI=C:\\OS2\\OS2SYS.INI",
    "SET OS2_SHELL=C:\\OS2\\CMD.EXE",
    "SET AUTOSTART=PROGRAMS,TASKLIST,FOLDERS,LAUNCHPAD",
    "SET RUNWORKPLACE=C:\\OS2\\PMSHELL.EXE",
    "SET COMSPEC=C:\\OS2\\CMD.EXE",
    "LIBPATH=.;C:\\OS2\\DLL;C:\\OS2\\MDOS;C:\\;C:\\OS2\\APPS\\DLL;",
    "SET PATH=C:\\OS2;C:\\OS2\\SYSTEM;C:\\OS2\\MDOS\\WINOS2;C:\\OS2\\INSTALL;C:\\;C:\\OS2\\MDOS;C:\\OS2\\APPS;",
    "SET "
    "DPATH=C:\\OS2;C:\\OS2\\SYSTEM;C:\\OS2\\MDOS\\WINOS2;C:\\OS2\\INSTALL;C:\\;C:\\OS2\\BITMAP;C:\\OS2\\MDOS;C:"
    "\\OS2\\APPS;",
    "SET PROMPT=$i[$p]",
    "SET HELP=C:\\OS2\\HELP;C:\\OS2\\HELP\\TUTORIAL;",
    "SET GLOSSARY=C:\\OS2\\HELP\\GLOSS;",
    "SET BOOKSHELF=C:\\OS2\\BOOK;",
    "SET KEYS=ON",
    "SET TMP=C:\\TEMP",
    "SET TEMP=C:\\TEMP",
    "PRIORITY_DISK_IO=YES",
    "FILES=20",
    "BASEDEV=IBMKBD.SYS",
    "BASEDEV=IBM1FLPY.ADD",
    "BASEDEV=IBM1S506.ADD",
    "BASEDEV=OS2DASD.DMD",
    "SET EPMPATH=C:\\OS2\\APPS;",
    "DEVICE=C:\\OS2\\BOOT\\TESTCFG.SYS",
    "DEVICE=C:\\OS2\\BOOT\\DOS.SYS",
    "DEVICE=C:\\OS2\\BOOT\\PMDD.SYS",
    "BUFFERS=90",
    "IOPL=YES",
    "DISKCACHE=D,LW",
    "MAXWAIT=3",
    "MEMMAN=SWAP,PROTECT",
    "SWAPPATH=C:\\OS2\\SYSTEM 2048 4096",
    "BREAK=OFF",
    "THREADS=1024",
    "PRINTMONBUFSIZE=134,134,134",
    "COUNTRY=001,C:\\OS2\\SYSTEM\\COUNTRY.SYS",
    "SET VIDEO_DEVICES=VIO_SVGA",
    "SET VIO_SVGA=DEVICE(BVHVGA,BVHSVGA)",
    "DEVICE=C:\\OS2\\BOOT\\MOUSE.SYS",
    "SET CLIENT=C:\\OS2",
    "REM SET PATH=C:\\OLD",
    "DEVICE=C:\\OS2\\BOOT\\COM.SYS",
};

}  // namespace

// Returns the whole text with the entries in table order. It is built on the first call and shared
// afterwards; the reference stays valid until the program's statics are destroyed.
const std::string& default_config_sys() {
  // The language runs this initializer once even if several threads make the first call together.
  static const std::string text = [] {
    std::string t;
    // The loop sees one element per comma, not per source line: the three adjacent literals of the
    // DPATH entry are joined into a single string and so get one line end.
    for (const char* line : config_lines) {
      t += line;
      // The last entry gets its line end too, so text can be appended directly. "FILES=20" becomes
      // 10 bytes.
      t += "\r\n";
    }
    return t;
  }();
  return text;
}

}  // namespace os2cp
