// Script bridge: runs the page scripts held in archive 0 with the REXX
// interpreter, behind a prelude of constants and header values, and
// registers the installer's external functions for them.
//
// Every call here belongs on the GUI thread: the interpreter keeps function
// registrations per thread.
#pragma once

#include <string>

// Runs the member name of archive 0 as a page script with install_window as
// its one argument; the script's return code. "exit" (any case) ends the
// process with code 0; an interpreter failure shows a box and ends it with -1.
int run_script(const char* name);

// Whether archive 0 holds a member of that name with any text in it.
bool script_present(const char* name);

// Registers / removes the external functions of script_functions, in table order.
void register_script_functions();
void deregister_script_functions();

// The 52 prelude lines (CR LF each) for the current installer header. A double
// quote inside a header value is doubled, so the line stays valid REXX.
// Empty only when there is no storage for it.
std::string script_prelude();
