// What the extractor needs from the program that runs it: the archive region
// it reads, where its errors, questions and progress go, the log of the
// files it creates, and the run state it reads and updates.
//
// One host per process, like the extractor's own state: the installer sets
// its host before it extracts (ace_set_host). Without a host, ace_extract
// reads an empty region and reports nowhere; ace_decode_memory needs none.
#pragma once

#include <os2def.h>

#include <cstdint>

// Longest error text or question, terminator included; longer ones are cut.
constexpr int ace_host_text_capacity = 1024;

// The target of an extraction into memory: a malloc'ed text (or nullptr) and
// its length. The extractor reallocates the text for every block it appends.
struct ace_memory_target {
  char** text;
  int32_t* length;
};

struct ace_host {
  // --- The current archive region; offsets count from its start. ---
  void (*region_open)();
  void (*region_close)();
  LONG (*region_length)();
  LONG (*region_tell)();
  void (*region_seek)(LONG offset);
  // Bytes read, never past the region end; *failed reports a read error.
  ULONG (*region_read)(void* destination, ULONG count, bool* failed);

  // --- Reports to the user ---
  // Shows the text and marks the install failed (unless it already is).
  void (*error)(const char* text);
  // The overwrite question: 0 Yes, 1 All, 2 No, 3 Cancel.
  int (*ask)(const char* question);
  // Moves the progress display after files_started.
  void (*progress)();
  // A file the extraction has created, with its entry's size and CRC (the
  // install log's record of it); false when the record could not be
  // written, and the file must not stay.
  bool (*file_installed)(const char* path, ULONG size, ULONG crc);

  // --- Run state ---
  // 0 idle, 1 running, 2 failed, 3 finished.
  int32_t (*install_status)();
  // One more entry reached (files_done + 1).
  void (*file_started)();
  // The installation directory (for the question text) and the folder that
  // replaces "USERDIR" in entry names.
  const char* (*install_path)();
  const char* (*user_path)();
  // Every occurrence of token replaced by value: a new text (malloc), or nullptr.
  char* (*substitute)(const char* text, const char* token, const char* value);
  // Where entries go: {nullptr, nullptr} for the disk, else the memory text.
  ace_memory_target (*memory_target)();
};

// The install_status values the extractor acts on.
constexpr int32_t ace_status_running = 1;
constexpr int32_t ace_status_failed = 2;

// Sets the host (process-wide; the pointer must stay valid). nullptr goes
// back to the empty host.
void ace_set_host(const ace_host* host);

// The host in force: the one set, or the empty host.
const ace_host& ace_current_host();
