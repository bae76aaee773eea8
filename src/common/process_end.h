// What the process changes outside itself while it runs, and undoes on every
// way it ends: the pending output files, and the terminal's suspend character.
#pragma once

#include <cstddef>

// Once at start-up. The ends by signal (on POSIX every signal whose default
// action ends the process, SIGBUS, SIGSEGV and SIGPIPE among them; on Windows
// the console's Ctrl+C, Ctrl+Break and close events) remove the files named by
// set_file_removed_at_signal and restore the terminal before the process ends
// as the signal would have ended it. A signal ignored at start-up (nohup, a
// background job) stays ignored. When standard input is the foreground
// terminal (POSIX), its suspend character is turned off for the run, so that
// Ctrl+Z then Enter reaches the tool as the byte 0x1A.
void watch_process_end();

// How many files an end by signal can remove: one per pending output.
constexpr std::size_t files_removed_at_signal = 8;

// The file an end by signal removes in this slot (below
// files_removed_at_signal), nullptr for none. path must stay as it is (a fixed
// array) until it is replaced: the signal handler reads it.
void set_file_removed_at_signal(std::size_t slot, const char* path);

// Puts the terminal's settings back as they were before watch_process_end
// changed them. Does nothing when they were not changed; safe at any time,
// more than once, and from a signal handler.
void restore_terminal();
