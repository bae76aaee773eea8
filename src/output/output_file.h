// The band-count file is written under a temporary name beside its target and
// renamed over the target only when it is complete, so that a failed run
// leaves an existing file exactly as it was. A target that is a symbolic link
// (POSIX) is written through: the file at the end of the link is replaced and
// the link stays a link.
#pragma once

#include <ostream>
#include <string>

// Opens the temporary file beside target for the band-count file; the stream is owned here until
// commit or discard. nullptr when target or the temporary file cannot be written.
std::ostream* open_pending_output(const std::string& target = "infile");

// Closes the stream and renames the temporary file over target; false on any failure (the
// temporary file is then removed and an existing target is unchanged).
bool commit_pending_output();

// Removes the temporary file if one is pending; safe at any time, also from the fatal ends.
void discard_pending_output();
