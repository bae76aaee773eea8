// "infile" is written under a temporary name in the current directory and
// renamed over "infile" only when it is complete, so that a failed run leaves
// an existing "infile" exactly as it was.
#pragma once

#include <fstream>
#include <string>

// Opens the temporary file beside target for the band-count file; the stream
// is owned here until commit or discard. nullptr when target or the
// temporary file cannot be written; nothing is then left behind.
std::ostream* open_pending_output(const std::string& target = "infile");

// Closes the stream and renames the temporary file over target; false on any
// failure (the temporary file is then removed and an existing target is
// unchanged).
bool commit_pending_output();

// Removes the temporary file if one is open or pending. Safe to call at any
// time, also from the fatal ends.
void discard_pending_output();
