// mkinstaller new DIR: writes a starter installer that builds with
// `mkinstaller build --werror` and passes its own steps file as written.
// The files are kept here as text, so that mkinstaller needs nothing beside
// itself to make one.

#include "tools/mkinstaller/mkinstaller.h"

#include <fstream>

namespace mk {

namespace {

// One file of the starter, as a row of the table files below. Both pointers refer to string
// literals, which live as long as the program, so nothing is owned or freed and the whole table
// can be constexpr.
struct template_file {
  // Appended to DIR with the path operator /, so it must stay relative: an absolute path there
  // would replace DIR instead of extending it.
  const char* path;  // relative to DIR, "/" separated
  // NUL-terminated and streamed as a C string, so a file's contents end at the first zero byte.
  // Line ends reach the disk as they are spelled: the raw strings give LF, while the package files
  // in the table write their CR LF out.
  const char* text;
  // True for the two shell scripts; write_text then adds the execute bits after the file is
  // closed.
  bool executable;
};

// --- The manifest --------------------------------------------------------------

constexpr const char manifest_text[] = R"text(# Starter: the installer that `mkinstaller new` writes. Build it with
#   mkinstaller build installer.toml -o starter-install --werror
# and see README.md for a test run. docs/manifest.md describes every field.

application = "Starter"          # the install log's section name
version     = "1.0"
title       = "Starter Setup"    # caption of every message box
path        = 'C:\STARTER'       # proposed directory; its drive becomes the boot drive

# Desktop objects. Every entry begins with the number of the package that
# brings it (1 = the first package below); entries follow each other in one
# list, separated by "," like their items. Texts hold no "," "-" or "~".
#   folders:  package, title, icon file, location, object id, setup
#   programs: package, title, program file, icon file, location, object id, setup
#   shadows:  package, title, shadowed file or object, location, object id
#   objects:  package, title, class, location, object id, setup
folders  = '1,Starter,,<WP_DESKTOP>,<STARTER_FOLDER>,,'
programs = '1,Starter,%INSTALLPATH%\STARTER.EXE,,<STARTER_FOLDER>,<STARTER_PROGRAM>,STARTUPDIR=%INSTALLPATH%,'
shadows  = '2,Starter Tips,%INSTALLPATH%\HELP\TIPS.TXT,<STARTER_FOLDER>,<STARTER_TIPS>,'
objects  = ''

# CONFIG.SYS.
#   config_variables: package, name, value, mode: a SET line; mode 1 replaces
#                     the variable's SET line, 0 keeps a line that is there
#   config_paths:     package, name, directory: added to a NAME=...; statement
#                     such as LIBPATH (not to SET PATH: see docs/guide.md)
#   config_lines:     package, line: a whole line, added once at the end
config_variables = '1,STARTER_HOME,%INSTALLPATH%,1,'
config_paths     = '1,LIBPATH,%INSTALLPATH%\DLL,'
config_lines     = '1,RUN=%INSTALLPATH%\STARTSRV.EXE,3,SET STARTER_SAMPLES=%INSTALLPATH%\SAMPLES,'

# "no" carries out a step without asking: desktop objects, CONFIG.SYS,
# replacing files that are there.
icons_preset     = ''
config_preset    = ''
overwrite_preset = ''

# Archive 0: the pages and the texts they show. page1.cmd comes first.
[[archive]]
name = "scripts"
dir  = "pages"

# Archives 1 and up: the packages the user chooses from, in this order.
[[archive]]
name = "Program"
dir  = "files/program"

[[archive]]
name = "Help"
dir  = "files/help"

[[archive]]
name = "Samples"
dir  = "files/samples"
)text";

// --- The pages -----------------------------------------------------------------
//
// Every page has the same frame: a window with a heading, a body box for its
// controls and a row of buttons. The routines that make it are at the end
// of each page (a page is a program of its own and sees only its own
// routines).

#define STARTER_PAGE_ROUTINES                                                         \
  "\n"                                                                                \
  "/* The frame: destroys the previous page, makes a window with a heading\n"         \
  "   and leaves `body` for the page's controls (452 wide, 240 high with\n"           \
  "   their padding). Boxes are packed before anything is packed into\n"              \
  "   them, so that every control gets the page as its owner. */\n"                   \
  "page:\n"                                                                           \
  "  parse arg heading\n"                                                             \
  "  call zt_window_destroy previous\n"                                               \
  "  flags = ZT_FCF_TITLEBAR + ZT_FCF_SYSMENU + ZT_FCF_DLGBORDER + ZT_FCF_TASKLIST\n" \
  "  w = zt_window_new(HWND_DESKTOP, INSTALLER_TITLE, flags)\n"                       \
  "  top = zt_box_new(BOXVERT, 8)\n"                                                  \
  "  call zt_box_pack_start w, top, 0, 0, 1, 1, 0\n"                                  \
  "  h = zt_text_new(heading, 100)\n"                                                 \
  "  call zt_window_set_font h, '12.WarpSans Bold'\n"                                 \
  "  call zt_box_pack_start top, h, 460, 34, 1, 0, 0\n"                               \
  "  body = zt_box_new(BOXVERT, 0)\n"                                                 \
  "  call zt_box_pack_start top, body, 460, 240, 1, 1, 0\n"                           \
  "  return\n"                                                                        \
  "\n"                                                                                \
  "/* The button row, then the window is shown. Cancel sits on the left and\n"        \
  "   the forward button last: a shown window focuses its last button, so\n"          \
  "   Enter goes forward. An empty back_script leaves Back out. */\n"                 \
  "buttons:\n"                                                                        \
  "  parse arg back_script, forward, forward_script\n"                                \
  "  row = zt_box_new(BOXHORZ, 0)\n"                                                  \
  "  call zt_box_pack_start top, row, 460, 36, 1, 0, 0\n"                             \
  "  b = zt_button_new('Cancel', 203)\n"                                              \
  "  call zt_box_pack_start row, b, 80, 28, 0, 0, 4\n"                                \
  "  call inst_setbutton b, 'exit'\n"                                                 \
  "  gap = 460 - 2 * 88\n"                                                            \
  "  if back_script <> '' then gap = gap - 88\n"                                      \
  "  call zt_box_pack_start row, 0, gap, 28, 1, 0, 0\n"                               \
  "  if back_script <> '' then do\n"                                                  \
  "    b = zt_button_new('Back', 201)\n"                                              \
  "    call zt_box_pack_start row, b, 80, 28, 0, 0, 4\n"                              \
  "    call inst_setbutton b, back_script\n"                                          \
  "  end\n"                                                                           \
  "  b = zt_button_new(forward, 202)\n"                                               \
  "  call zt_box_pack_start row, b, 80, 28, 0, 0, 4\n"                                \
  "  call inst_setbutton b, forward_script\n"                                         \
  "  call show\n"                                                                     \
  "  return\n"                                                                        \
  "\n"                                                                                \
  "/* Names the page as the install window (the next page's argument) and\n"          \
  "   shows it in the middle of the screen. */\n"                                     \
  "show:\n"                                                                           \
  "  call inst_setwindow w\n"                                                         \
  "  width = 460 + 2 * 8 + 6\n"                                                       \
  "  height = 34 + 240 + 36 + 2 * 8 + 30\n"                                           \
  "  x = (zt_screen_width() - width) % 2\n"                                           \
  "  y = (zt_screen_height() - height) % 2\n"                                         \
  "  call zt_window_set_pos_size w, x, y, width, height\n"                            \
  "  call zt_window_show w\n"                                                         \
  "  return\n"

// The raw string and the macro's ordinary literals are joined into one script. Its "return 0" must
// stay ahead of the routines, or control would run on into "page:". The routines have no
// PROCEDURE, so they share the page's variables: "page" destroys the window in previous and sets
// w, top and body. A comma at a line's end continues the REXX clause, so the three strings become
// one text and 101 is the second argument. Without a back script the gap is 460 - 176 = 284, and
// 88 + 284 + 88 fills the 460 of the row.
constexpr const char page1_text[] = R"text(/* Starter setup, page 1: welcome */
parse arg previous
call inst_savevar 'page', 'welcome'

call page 'Welcome to' INSTALLER_TITLE
t = zt_text_new('This program installs' INSTALLER_APPLICATION INSTALLER_VERSION 'on your computer.',
  'It asks you to accept the licence, to choose the packages and the directory,',
  'copies the files and can add Starter to your desktop and to CONFIG.SYS.', 101)
call zt_window_set_style t, ZT_DT_WORDBREAK, ZT_DT_WORDBREAK
call zt_box_pack_start body, t, 452, 232, 1, 1, 4

call buttons '', 'Next', 'page2.cmd'
return 0
)text" STARTER_PAGE_ROUTINES;

// This page only shows the licence and stores the check box's handle under 'licence box';
// page3.cmd decides whether the user may go on. 'accepted' is set there too, so a user who comes
// back finds the box checked again. With a padding of 4 on each side the two controls take 200 +
// 40 = 240, the height of body. With a Back button the gap in the button row shrinks to 460 - 176
// - 88 = 196.
constexpr const char page2_text[] = R"text(/* Starter setup, page 2: the licence agreement */
parse arg previous
call inst_savevar 'page', 'licence'

call page 'Licence Agreement'
m = zt_mle_new(110)
call zt_box_pack_start body, m, 452, 192, 1, 1, 4
call inst_mleview 'LICENSE.TXT', m
c = zt_checkbox_new('I accept the licence agreement', 111)
call zt_box_pack_start body, c, 452, 32, 1, 0, 4
if inst_findvar('accepted') = 1 then call zt_checkbox_set c, 1
/* page3.cmd reads the box, which still exists when it starts. */
call inst_savevar 'licence box', c

call buttons 'page1.cmd', 'Next', 'page3.cmd'
return 0
)text" STARTER_PAGE_ROUTINES;

// The licence test must come before "call page", which destroys the previous window and the check
// box with it. It also has to read 'page' before that variable becomes 'packages'. A user coming
// back from page4.cmd arrives with 'page' set to 'destination', so the test is skipped, as the box
// no longer exists then. The heights with padding are 32 + 176 + 32 = 240, the whole of body.
constexpr const char page3_text[] = R"text(/* Starter setup, page 3: the packages */
parse arg previous

/* From the licence page only with the licence accepted; returning
   without a new window leaves the licence page where it is. */
if inst_findvar('page') = 'licence' then do
  if inst_querycheck(inst_findvar('licence box')) = 0 then do
    call inst_mesg 'Please accept the licence agreement to continue.'
    return 0
  end
  call inst_savevar 'accepted', 1
end
call inst_savevar 'page', 'packages'

call page 'Packages'
t = zt_text_new('Starter comes in three packages:', 130)
call zt_box_pack_start body, t, 452, 24, 1, 0, 4
m = zt_mle_new(131)
call zt_box_pack_start body, m, 452, 168, 1, 1, 4
call inst_mleview 'PACKAGES.TXT', m
t = zt_text_new('Press Next to choose the packages to install.', 132)
call zt_box_pack_start body, t, 452, 24, 1, 0, 4

call buttons 'page2.cmd', 'Next', 'page4.cmd'
return 0
)text" STARTER_PAGE_ROUTINES;

// 'page' becomes 'destination' only after inst_packages has returned something other than 0. After
// a 0 it is still 'packages', so the next press of Next opens the selection again. The entry
// field's handle is saved under 'path entry' for page5.cmd, which reads the text from it. With
// padding the heights are 32 + 140 + 34 + 34 = 240, and the last row is 78 + 382 = 460 wide. The
// routine "buttons" reuses the name row, so the page has to finish its own row before calling it.
constexpr const char page4_text[] = R"text(/* Starter setup, page 4: the destination */
parse arg previous

/* From the packages page: choose them first. With nothing chosen
   inst_packages has said so, and the packages page stays. */
if inst_findvar('page') = 'packages' then
  if inst_packages() = 0 then return 0
call inst_savevar 'page', 'destination'

call page 'Destination'
t = zt_text_new('Choose the drive and the directory, or type the path.', 140)
call zt_box_pack_start body, t, 452, 24, 1, 0, 4
/* The drive list drops down over what is packed after it (below it). */
c = zt_container_new(142)
call zt_box_pack_start body, c, 452, 132, 1, 1, 4
d = zt_combobox_new('', 141)
call zt_box_pack_start body, d, 452, 26, 1, 0, 4
row = zt_box_new(BOXHORZ, 0)
call zt_box_pack_start body, row, 460, 34, 1, 0, 0
l = zt_text_new('Install to:', 143)
call zt_window_set_style l, ZT_DT_VCENTER, ZT_DT_VCENTER
call zt_box_pack_start row, l, 70, 26, 0, 0, 4
path = inst_findvar('path')
if path = '' then path = INSTALLER_PATH
e = zt_entryfield_new(path, 144)
call zt_box_pack_start row, e, 374, 26, 1, 0, 4

/* The browser: choosing a drive or opening a directory proposes a path
   in the entry field. */
call inst_setdircontainer c, e, d
call inst_savevar 'path entry', e

call buttons 'page3.cmd', 'Install', 'page5.cmd'
return 0
)text" STARTER_PAGE_ROUTINES;

// The path is read and checked before "call page" destroys the destination window that holds the
// entry field. D:\STARTER passes, since its characters 2 and 3 are ":\", whereas "D:" is too
// short; a refused path returns without a new window, so the user can correct it in place. This
// page calls "show" itself because "buttons" would add Cancel and a forward button. The heights 64
// + 32 + 44 + 100 make 240, and the slider and its text are handed over before inst_start begins
// the copying.
constexpr const char page5_text[] = R"text(/* Starter setup, page 5: copying the files */
parse arg previous

/* The path entry belongs to the destination page, which is still shown. */
path = strip(inst_querytext(inst_findvar('path entry')))
if length(path) < 3 | substr(path, 2, 2) <> ':\' then do
  call inst_mesg 'Please enter a full directory name with its drive, such as D:\STARTER.'
  return 0
end
call inst_updateentry path
call inst_savevar 'path', path
call inst_savevar 'page', 'progress'

call page 'Installing'
t = zt_text_new('Starter is being installed in' path'. Please wait.', 150)
call zt_window_set_style t, ZT_DT_WORDBREAK, ZT_DT_WORDBREAK
call zt_box_pack_start body, t, 452, 56, 1, 0, 4
p = zt_text_new('Preparing the installation.', 151)
call zt_box_pack_start body, p, 452, 24, 1, 0, 4
s = zt_slider_new(152)
call zt_box_pack_start body, s, 452, 36, 1, 0, 4
call zt_box_pack_start body, 0, 452, 92, 1, 1, 4
/* No buttons while the files are copied: an empty row keeps the size. */
call zt_box_pack_start top, 0, 460, 36, 1, 0, 0
call show

/* The worker sets p and moves s; when it is done, the installer asks
   about desktop objects and CONFIG.SYS and then runs page6.cmd. */
call inst_setslider s, p
call inst_start 'page6.cmd'
return 0
)text" STARTER_PAGE_ROUTINES;

// The page builds its own button row, as "buttons" would always add a Cancel button. The filler of
// 460 - 88 = 372 pushes Finish to the right edge. The full stop is abutted to the path without a
// blank, which gives "has been installed in D:\STARTER.", the very text user.steps waits for; a
// change of wording here needs the same change there. The two texts take 64 + 176 = 240 of body.
constexpr const char page6_text[] = R"text(/* Starter setup, page 6: the end (the closing page of inst_start) */
parse arg previous
call inst_savevar 'page', 'complete'

call page 'Setup Complete'
t = zt_text_new('Starter has been installed in' inst_findvar('path')'.', 160)
call zt_window_set_style t, ZT_DT_WORDBREAK, ZT_DT_WORDBREAK
call zt_box_pack_start body, t, 452, 56, 1, 0, 4
t = zt_text_new('The changes to CONFIG.SYS take effect when the system restarts.',
  'Press Finish to end Setup.', 161)
call zt_window_set_style t, ZT_DT_WORDBREAK, ZT_DT_WORDBREAK
call zt_box_pack_start body, t, 452, 168, 1, 1, 4

row = zt_box_new(BOXHORZ, 0)
call zt_box_pack_start top, row, 460, 36, 1, 0, 0
call zt_box_pack_start row, 0, 460 - 88, 28, 1, 0, 0
b = zt_button_new('Finish', 206)
call zt_box_pack_start row, b, 80, 28, 0, 0, 4
call inst_setbutton b, 'exit'
call show
return 0
)text" STARTER_PAGE_ROUTINES;

// Written as pages/LICENSE.TXT, the name page2.cmd passes to inst_mleview, so the table row and
// the page must agree on it. The text is plain ASCII, whose bytes are the same in UTF-8 and in
// code page 850.
constexpr const char licence_text[] = R"text(STARTER SOFTWARE LICENCE AGREEMENT

This is the licence text of the starter installer. Replace it with your
own in pages/LICENSE.TXT.

1. You may install and use the software on any number of computers.

2. The software is provided "as is", without any warranty.
)text";

// Shown by page3.cmd under the name PACKAGES.TXT. Nothing derives it from the manifest: the three
// headings repeat the archive names, and the lines below them describe entries that begin with
// package number 1, 2 or 3. When a package is added, renamed or moved, this text, the manifest and
// the select lines of user.steps have to change together.
constexpr const char packages_text[] = R"text(Program
  Starter itself, its library and its background service.
  Adds a folder with Starter to the desktop and LIBPATH and
  STARTER_HOME to CONFIG.SYS.

Help
  The tips, with a shadow of them in the Starter folder.

Samples
  Two sample files, and STARTER_SAMPLES in CONFIG.SYS.
)text";

// --- The user, the machine, the notes --------------------------------------------

constexpr const char steps_text[] = R"text(# The simulated user of the starter installer: reads every page, accepts
# the licence, chooses all three packages, installs them in D:\STARTER,
# answers Yes to both questions and finishes. Run it on a machine from
# make-machine.sh (see README.md). docs/steps.md describes the steps.
timeout 30

wait "Welcome to Starter Setup"
click "Next"

wait "I accept the licence agreement"
check "I accept the licence agreement"
click "Next"

wait "Starter comes in three packages"
click "Next"

# The installer's package selection dialog.
select "Program"
select "Help"
select "Samples"
click "Ok"

wait "Install to:"
focus "Install to"
type "D:\STARTER"
click "Install"

# Copying, then the installer's two questions. A preset "no" in the
# manifest (icons_preset, config_preset) skips its question: then take its
# answer out here.
timeout 120
answer "make icons on your desktop" "Yes"
answer "add the required entries" "Yes"

wait "has been installed in D:\STARTER."
click "Finish"
)text";

// The delimiter "text" is needed here: the script contains a closing parenthesis followed by a
// quote, which would end a raw string without a delimiter. The literal starts right after the
// parenthesis so that "#!" are the first two bytes of the file. The script's own lines must end in
// LF for the shell, while printf repeats its format for each argument and so gives every
// CONFIG.SYS line a CR LF. Only the folders C and D are removed, and a folder with contents but no
// C is refused before that.
constexpr const char machine_text[] = R"text(#!/bin/sh
# Makes an emulated machine for trying the installer in the folder given
# (default: machine), or makes it fresh again. C: is the boot drive with a
# CONFIG.SYS and \OS2\INSTALL, the folder of the install log: the installer
# needs it and never makes it. D: is an empty drive to install to.
# Run the installer with OS2_MACHINE set to that folder.
set -eu
machine=${1:-machine}
if [ -d "$machine" ] && [ -n "$(ls -A "$machine")" ] && [ ! -d "$machine/C" ]; then
  echo "make-machine.sh: $machine holds files but no drive C; it is left alone" >&2
  exit 2
fi
rm -rf "$machine/C" "$machine/D"
mkdir -p "$machine/C/OS2/INSTALL" "$machine/D"
printf '%s\r\n' \
  'IFS=C:\OS2\HPFS.IFS /CACHE:2048 /AUTOCHECK:C' \
  'PROTSHELL=C:\OS2\PMSHELL.EXE' \
  'SET OS2_SHELL=C:\OS2\CMD.EXE' \
  'SET RUNWORKPLACE=C:\OS2\PMSHELL.EXE' \
  'LIBPATH=.;C:\OS2\DLL;C:\OS2\MDOS;C:\;' \
  'SET PATH=C:\OS2;C:\OS2\SYSTEM;C:\OS2\INSTALL;C:\;' \
  'SET DPATH=C:\OS2;C:\OS2\SYSTEM;C:\OS2\INSTALL;C:\;' \
  'SET HELP=C:\OS2\HELP;' \
  'SET TMP=C:\' \
  'DEVICE=C:\OS2\BOOT\DOS.SYS' \
  'DEVICE=C:\OS2\BOOT\PMDD.SYS' \
  >"$machine/C/CONFIG.SYS"
echo "make-machine.sh: machine ready in $machine (C: boots OS/2, D: is empty)"
)text";

// The script changes to its own folder first, so the relative names work from wherever a CI job
// starts it; a relative path in MKINSTALLER is therefore looked up from that folder too. Because
// of "set -e" a failed build ends the script before the test could run on an older
// starter-install. The test is the last command, so its exit code becomes the script's.
constexpr const char ci_text[] = R"text(#!/bin/sh
# The installer's CI: builds it with the warnings as errors, then lets every
# simulated user (user.steps; add more .steps files to the list) install it
# headless, each on a fresh machine that make-machine.sh makes, several at
# once. The exit code is 0 only when every steps file passed.
#   test-results/junit.xml    for the CI system (JUnit XML)
#   test-results/report.html  one page to look at: screenshots, transcript,
#                             CONFIG.SYS changes, desktop objects, files
# Needs mkinstaller with the install stub beside it, on PATH or named in
# MKINSTALLER. A CI job runs this script and keeps test-results/, e.g.:
#   test:
#     script: sh ci-test.sh
#     artifacts: { when: always, paths: [test-results/], reports: { junit: test-results/junit.xml } }
set -eu
cd "$(dirname "$0")"
mkinstaller=${MKINSTALLER:-mkinstaller}
"$mkinstaller" build installer.toml -o starter-install --werror
"$mkinstaller" test starter-install user.steps --setup make-machine.sh --out test-results
)text";

// The commands and file names repeat those of the table, the manifest and the scripts, and nothing
// compares them, so a renamed file must be changed here by hand. The listing of machine/D/STARTER
// fits the directory D:\STARTER that user.steps types, not the C:\STARTER the manifest proposes.
constexpr const char readme_text[] = R"text(# Starter: a starter installer

Written by `mkinstaller new`. It installs three packages with desktop
objects and CONFIG.SYS entries, and passes its own steps file as it is.

| file | what it is |
| --- | --- |
| `installer.toml` | the manifest: header fields, archive 0 (the pages) and three packages |
| `pages/` | archive 0: six pages (`page1.cmd` first), the licence and the package texts |
| `files/program`, `files/help`, `files/samples` | the files of the three packages |
| `user.steps` | a simulated user who clicks through every page |
| `make-machine.sh` | makes an emulated machine: C: with CONFIG.SYS and \OS2\INSTALL, D: empty |
| `ci-test.sh` | the installer's CI: builds it and runs `mkinstaller test` (JUnit XML and an HTML report) |

Build it, make a machine and let the simulated user install it:

```sh
mkinstaller build installer.toml -o starter-install --werror
sh make-machine.sh machine
OS2_MACHINE=$PWD/machine OS2_DISPLAY=headless OS2_USER=$PWD/user.steps ./starter-install
echo $?                      # 0: the user pressed Finish
ls machine/D/STARTER         # the installed files
cat machine/C/OS2/INSTALL/QKINST.LOG machine/C/CONFIG.SYS machine/C/OS2/DESKTOP.OBJ
```

In CI, `sh ci-test.sh` builds the installer and runs every steps file
headless on a fresh machine with `mkinstaller test`: it prints a line per
steps file, exits non-zero when one fails, and writes
`test-results/junit.xml` and `test-results/report.html` (screenshots,
transcript, CONFIG.SYS changes, desktop objects, installed files). Copy
it into your CI's job (its comment shows one).

Leave out `OS2_USER` and `OS2_DISPLAY` (with a display) to click through it
yourself. `mkinstaller build` finds the installer stub beside itself; give
`--stub PATH` when it is elsewhere.

## A signed build

Sign what you publish: make a key once, build with it, and publish
`starter.pub` with the fingerprint `keygen` prints. Keep `starter.key`
(the secret key) out of your sources and archives.

```sh
mkinstaller keygen starter                   # starter.key (secret), starter.pub
mkinstaller build installer.toml -o starter-install --werror --sign starter.key
mkinstaller verify starter-install --trust starter.pub
OS2_MACHINE=$PWD/machine OS2_DISPLAY=headless OS2_USER=$PWD/user.steps ./starter-install /TRUST:starter.pub
```

The installer checks its signature before its first page: a changed byte
refuses it (exit code 8), and `/TRUST:FILE` refuses it unless a key of FILE
signed it. It names its signer in a message before the first page; a page
can show it with `inst_findvar('SIGNER')`. The author's guide's section on
signing (and docs/signing.md) has the details.

The pages, in order: `page1.cmd` welcome, `page2.cmd` licence, `page3.cmd`
packages, `page4.cmd` destination (it opens the package selection first),
`page5.cmd` copying (`inst_start 'page6.cmd'`), `page6.cmd` the end. The
author's guide (docs/guide.md of the installer's sources) explains each step.
)text";

// Package files: a few of each, in the folders they are installed to.
constexpr template_file files[] = {
    {"installer.toml", manifest_text, false},
    {"pages/page1.cmd", page1_text, false},
    {"pages/page2.cmd", page2_text, false},
    {"pages/page3.cmd", page3_text, false},
    {"pages/page4.cmd", page4_text, false},
    {"pages/page5.cmd", page5_text, false},
    {"pages/page6.cmd", page6_text, false},
    {"pages/LICENSE.TXT", licence_text, false},
    {"pages/PACKAGES.TXT", packages_text, false},
    {"files/program/STARTER.EXE", "Starter 1.0: the program (a stand-in for yours).\r\n", false},
    {"files/program/STARTSRV.EXE", "Starter 1.0: the background service (a stand-in).\r\n", false},
    {"files/program/README.TXT", "Starter 1.0\r\n\r\nRead me first: Starter is a starter.\r\n", false},
    {"files/program/DLL/STARTER.DLL", "Starter 1.0: the library (a stand-in).\r\n", false},
    {"files/help/HELP/TIPS.TXT", "Tip 1: press F1 for help.\r\nTip 2: read the tips.\r\n", false},
    {"files/help/HELP/STARTER.INF", "Starter 1.0: the online book (a stand-in).\r\n", false},
    {"files/samples/SAMPLES/HELLO.TXT", "Hello from the samples.\r\n", false},
    {"files/samples/SAMPLES/WORLD.TXT", "A second sample.\r\n", false},
    {"user.steps", steps_text, false},
    {"make-machine.sh", machine_text, true},
    {"ci-test.sh", ci_text, true},
    {"README.md", readme_text, false},
};

// Writes one file of the starter, replacing one that exists, and makes its folders as needed. On
// failure it returns false with error naming the path; on success error is left untouched.
bool write_text(const std::filesystem::path& path, const char* text, bool executable, std::string& error) {
  // Passing an error_code makes the filesystem calls report failures in it instead of throwing.
  std::error_code ec;
  // For the first row, installer.toml, the parent is DIR itself, so this is also what creates a
  // new DIR. Missing levels are made in one go, as for files/program/DLL, and folders that exist
  // already are no error. A failure needs no test here: the file cannot be opened then, and the
  // check below reports it.
  std::filesystem::create_directories(path.parent_path(), ec);
  // Binary mode keeps the bytes as they are. In text mode a platform that translates line ends
  // would turn the CR LF of the package files into CR CR LF and give the shell scripts CR LF.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closed before the check because the stream buffers: an error such as a full disk may show only
  // when the rest is flushed, and close records it in the stream's state.
  out.close();
  // One test covers a failed open, write or close, since the stream keeps its failure state
  // through the calls after it.
  if (!out) {
    error = "'" + path.string() + "' cannot be written";
    return false;
  }
  if (executable) {
    // The bits are added to those the file has, so 0644 becomes 0755. A failure here does not fail
    // the write: the README and the script's own comment run these files as "sh FILE", which needs
    // no execute bit.
    std::filesystem::permissions(
        path,
        std::filesystem::perms::owner_exec | std::filesystem::perms::group_exec | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add, ec);
  }
  return true;
}

}  // namespace

// Gives code outside this file the same text that new_installer writes as make-machine.sh, so an
// edit of machine_text changes both uses. The constant itself is visible only here because of the
// unnamed namespace. The pointer stays valid for the whole run and must not be freed.
const char* starter_machine_script() { return machine_text; }

// Checks the target folder first, then writes the table row by row. The result is 0 when every
// file was written and 2 otherwise, with the reason on err. It stops at the first file that fails
// and leaves the earlier ones in place, so another try needs that folder emptied or a different
// one.
int new_installer(const std::filesystem::path& dir, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  // A folder that does not exist skips the checks and is made by the first write_text. If the
  // lookup itself fails, exists gives false as well, and a real problem with the path then shows
  // up when the first file is written.
  if (std::filesystem::exists(dir, ec)) {
    // Links are followed, so a link to an empty folder is accepted like the folder itself.
    if (!std::filesystem::is_directory(dir, ec)) {
      err << "mkinstaller: '" << dir.string() << "' exists and is no folder\n";
      return 2;
    }
    // This keeps the user's files from being overwritten, as write_text truncates whatever has the
    // same name. A folder that cannot be read counts as not empty; ec is tested after the call has
    // set it, because || evaluates its left side first.
    if (!std::filesystem::is_empty(dir, ec) || ec) {
      err << "mkinstaller: '" << dir.string() << "' is not empty: new writes only into a new or empty folder\n";
      return 2;
    }
  }
  std::string error;
  for (const template_file& f : files) {
    // The "/" in a row's path is understood as a separator on every platform by std::filesystem,
    // so the table needs no variants.
    if (!write_text(dir / f.path, f.text, f.executable, error)) {
      err << "mkinstaller: " << error << "\n";
      return 2;
    }
  }
  // Reached only after the last row is written, so the README named here exists by then.
  out << "mkinstaller: a starter installer is in " << dir.string() << "; see " << (dir / "README.md").string() << "\n";
  return 0;
}

}  // namespace mk
