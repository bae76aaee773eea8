// What the process changes outside itself while it runs, and undoes on every
// way it ends: the output files not yet complete, and the terminal's suspend
// character.
#pragma once

#include <cstddef>

// Once at start-up. The ends by signal (on POSIX every signal whose default
// action ends the process, SIGBUS, SIGSEGV and SIGPIPE among them; on Windows
// the console's Ctrl+C, Ctrl+Break and close events) undo the output files
// (undo_output_files) and restore the terminal before the process ends
// as the signal would have ended it. A signal ignored at start-up (nohup, a
// background job) stays ignored. When standard input is the foreground
// terminal (POSIX), its suspend character is turned off for the run, so that
// Ctrl+Z then Enter reaches the tool as the byte 0x1A.
void watch_process_end();

// The outputs a run writes at most: the band-count file, BayeScan's input,
// the table and the locus table, one slot each.
constexpr std::size_t output_slots = 4;

// The files of the output in this slot (below output_slots) that an end other
// than a complete run undoes; each path is a fixed array that must stay as it
// is until it is replaced (the signal handler reads it), nullptr for none.
// temporary: the new contents, removed. kept: a second name of the target's
// old file, removed; while the outputs are being put in place, first renamed
// back over target. target: while the outputs are being put in place and
// nothing is kept, removed (it is new).
void set_output_files(std::size_t slot, const char* temporary, const char* kept, const char* target);

// The descriptor the output in this slot is written through, closed by
// every end but a complete run's; take_output_descriptor gives it back (and
// forgets it) to be closed by the run, -1 where an end closed it already.
void set_output_descriptor(std::size_t slot, int descriptor);
int take_output_descriptor(std::size_t slot);

// From true to false: the outputs are being put in place, one after another,
// and an end in between puts every old file back.
void set_outputs_being_replaced(bool replacing);

// What every end but a complete run does with the descriptors and files set
// above (also at a signal: it allocates nothing and calls only what a signal
// handler may); forgets them afterwards.
void undo_output_files();

// Puts the terminal's settings back as they were before watch_process_end
// changed them. Does nothing when they were not changed; safe at any time,
// more than once, and from a signal handler.
void restore_terminal();
