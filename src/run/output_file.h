// "infile" is written under a temporary name in the current directory and
// renamed over "infile" only when it is complete, so that a failed run leaves
// an existing "infile" exactly as it was.
#pragma once

#include <fstream>
#include <string>

// Checks that "infile" can be written and opens a new temporary file for the
// band-count file in out (text mode, large buffer). False when "infile" or the
// temporary file cannot be written; nothing is then left behind.
bool open_pending_output(std::ofstream& out);

// Closes out and, when every write and the close succeeded, renames the
// temporary file to "infile". False on any failure; the temporary file is then
// removed and an existing "infile" is unchanged.
bool commit_pending_output(std::ofstream& out);

// Removes the temporary file if one is open or pending. Safe to call at any
// time, also from the fatal ends.
void discard_pending_output();
