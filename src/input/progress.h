// One progress line on standard error while a long read goes on, for a person
// at a terminal: after about a second, redrawn in place with the share of the
// file read (or the megabytes read from a pipe), and erased before the run
// prints its next line. Never drawn where standard error is not a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

struct read_progress {
    std::string name;        // the file, as the line shows it
    std::size_t columns = 0; // of the terminal, 0 where it does not say
    std::uint64_t total = 0; // its size in bytes, 0 where it is not known (a pipe)
    std::uint64_t next_look = UINT64_MAX; // bytes read at which the clock is looked at
    std::chrono::steady_clock::time_point started, drawn;
    std::string shown;       // the text on the screen, empty when none
};

// Starts watching a read of the file at path: nothing more is done for it
// unless standard error is a terminal.
void start_progress(read_progress& progress, const std::string& path);

void look_at_progress(read_progress& progress, std::uint64_t bytes_read);

// Called for every line read, with the bytes read so far: one comparison
// until the clock is due again.
inline void note_progress(read_progress& progress, std::uint64_t bytes_read)
{
    if (bytes_read >= progress.next_look)
        look_at_progress(progress, bytes_read);
}

// Erases the line if one is shown; safe at any time, more than once.
void end_progress(read_progress& progress);

// The line's text: "bandcount: reading NAME: " and the share of the file read
// in per cent, or the megabytes read where the size is not known; narrower
// than a terminal of that many columns (0: not known), NAME cut at its start.
std::string progress_text(const std::string& name, std::uint64_t bytes_read, std::uint64_t total,
                          std::size_t columns);
