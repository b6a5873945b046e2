// Reading a page script as the interpreter would run it, without running
// any of it: the one syntax check of the stub (before a page runs) and of the
// packaging tool (for the build's errors). Plain types only: callers need
// not include the interpreter's header.
#pragma once

#include <cstddef>

// The interpreter reads source (length bytes, name for its messages) and is
// stopped by its initialisation exit before the first clause. 0 when the
// program reads without fault, else the interpreter's status (the error
// negated). The interpreter writes its report of such an error to the
// standard error handle itself.
long rexx_read_only(const char* name, const char* source, size_t length);
