// How a run that cannot go on is reported and ended. A fatal message is a
// std::string thrown as it is; the guards catch exactly that type.
#pragma once

#include <string>

// Once at start-up: the ends by signal remove the pending output and restore
// the terminal (common/process_end.h), and an exception that nothing caught
// ends the run the way its kind ends it here rather than in std::terminate.
void prepare_process_end();

// The one way out of every end but a signal's: removes the pending output,
// restores the terminal, and ends the process with the status through the
// installed hook.
[[noreturn]] void end_process(int status);

// The files the run reads (the locus file empty where there is none): a
// fault's report never replaces one of them by "errmsg.txt".
void set_files_read(const std::string& data_path, const std::string& loci_path);

// Writes the message and one line break to "errmsg.txt" (replacing it), then
// ends the process with exit status -1. Writes nothing to standard output.
// Where "errmsg.txt" is a file the run reads, or its writing fails, it says
// so on standard error instead.
[[noreturn]] void write_errmsg_and_exit(const std::string& message);

// Writes the message and one line break to standard output, then the fault's
// detail line (print_fault_detail), and ends the process with exit status -1.
// Does not touch "errmsg.txt".
[[noreturn]] void print_error_and_exit(const std::string& message, const std::string& detail);

// Where a fault is, on standard error after the fault's own message: one line,
// "bandcount: " and the detail (the file, and as applies the line, the
// individual, the locus, the token, the system's reason). Standard output is
// flushed first; where both streams are the terminal, or the console text
// goes to standard error (-o -), and the message ended without a line break,
// the detail starts on a line of its own. Nothing for an empty detail.
void print_fault_detail(const std::string& detail, bool message_ended_line);

// The guard of the data file reader and of the locus check: the message on
// standard output with no line break after it, the detail line, then
// write_errmsg_and_exit with the message.
[[noreturn]] void show_and_write_errmsg_and_exit(const std::string& message, const std::string& detail);

// Memory exhaustion: "Not enought memory\n" on standard output, exit status -1;
// "errmsg.txt" is left alone.
[[noreturn]] void exit_out_of_memory();
