// What the strict check needs of the OS/2 C runtime's <process.h> to compile
// cmake/os2/include/os2crt.h on this host: kLIBC's and OpenWatcom's
// declaration of _beginthread. Never part of a build.
#pragma once

extern "C" int _beginthread(void (*start)(void*), void* stack, unsigned stack_size, void* arg);
