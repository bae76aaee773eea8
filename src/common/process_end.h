// What the process changes outside itself while it runs, and undoes on every
// way it ends: a pending output file, and the terminal's suspend character.
#pragma once

// Once at start-up. The ends by signal (SIGINT, SIGTERM, SIGHUP and SIGQUIT on
// POSIX; the console's Ctrl+C, Ctrl+Break and close events on Windows) remove
// the file named by set_file_removed_at_signal and restore the terminal before
// the process ends as the signal would have ended it. A signal ignored at
// start-up (nohup, a background job) stays ignored. When standard input is the
// foreground terminal (POSIX), its suspend character is turned off for the
// run, so that Ctrl+Z then Enter reaches the tool as the byte 0x1A.
void watch_process_end();

// The file an end by signal removes, nullptr for none. path must stay as it
// is (a fixed array) until it is replaced: the signal handler reads it.
void set_file_removed_at_signal(const char* path);

// Puts the terminal's settings back as they were before watch_process_end
// changed them. Does nothing when they were not changed; safe at any time,
// more than once, and from a signal handler.
void restore_terminal();
