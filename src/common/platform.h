// The few places where Windows and POSIX differ, kept in one file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Once at start-up: a file-size limit must make a write fail rather than kill
// the tool halfway (SIGXFSZ ignored on POSIX).
void platform_init();

// Reads up to size bytes of standard input, unbuffered and untranslated (no
// text-mode CR or Ctrl+Z handling of the C runtime). Returns the number of
// bytes read, 0 at end of input or on a read error. After 0 a later call
// reads again: a terminal gives new input after Ctrl+D.
std::size_t platform_read_stdin(char* buffer, std::size_t size);

bool path_is_directory(const std::string& path);
bool path_exists(const std::string& path);

// The folder that holds the file at path, as written: what comes before its
// last slash (on Windows a backslash too), "/" for a name in the root, "."
// for a bare name.
std::string folder_of(const std::string& path);

// Whether two paths that name no existing file would create one: the same
// name in the same folder (by another spelling of the folder too). False
// when either exists.
bool new_names_alike(const std::string& a, const std::string& b);

// Whether both paths lead to one existing file (by device and inode, through
// links and hard links too).
bool same_existing_file(const std::string& a, const std::string& b);

// True when standard output (1) or standard error (2) is a terminal (on
// Windows a console), where a person reads what is written as it comes. The
// web page's streams are never one: it shows no line redrawn in place.
bool stream_is_terminal(int stream);

// How many columns the terminal of standard output (1) or standard error (2)
// shows in a line; 0 where it is not a terminal or does not say.
std::size_t terminal_columns(int stream);

// The size in bytes of the regular file at path; false for anything else (a
// pipe, a device) or where it cannot be known.
bool regular_file_size(const std::string& path, std::uint64_t& size);

// The system's words for an errno value ("No such file or directory"); for 0,
// where the system gave no reason, what is known: "cannot be opened".
std::string system_reason(int error_number);

// A number that differs between processes running at the same time.
unsigned long process_number();
