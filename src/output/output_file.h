// The outputs of a run ("infile", or the file of -o, and the other files the
// run writes), pending until the run is complete and then put in place
// together; the rules they are written by are at the top of output_file.cpp.
#pragma once

#include <ostream>
#include <string>

// Whether target names standard output: "-", /dev/stdout, /dev/fd/1 or
// /proc/self/fd/1.
bool names_standard_output(const std::string& target);

// Whether writing to target would write the existing regular file at path (a
// file read by the run, by its name: "-" too is a file's name there): the
// same file by device and inode, also through links, hard links or another
// spelling of either path. False when either does not exist.
bool output_is_file(const std::string& target, const std::string& path);

// Whether two outputs would write one file: the same existing file of any
// kind (also standard output, by the file behind it), or one new name in one
// folder, by a link that leads to no file yet too.
bool outputs_are_one_file(const std::string& a, const std::string& b);

// Opens target as a pending output, beside those already pending; the stream
// is owned here until the outputs are committed or discarded. nullptr when
// target cannot be written (the opening for writing is refused, a directory, a
// folder that does not exist, a temporary file that cannot be created, or more
// outputs than the four a run writes).
std::ostream* open_pending_output(const std::string& target = "infile");

// Why the outputs were not put in place.
struct output_failure {
    bool written = false; // a write or a close failed, else a rename
    std::string path;     // the output that failed, where it is known
    int reason = 0;       // errno of the first failure, 0 where the system gave none
    // Where the system refused to put an old file back: every output's state
    // ("infile: as it was; t.csv: new, its old file kept as ..."), else empty.
    std::string states;
};

// Closes every pending output and puts each temporary file in place of its
// target, all of them only once every stream is written and closed. Each old
// file is kept under a second name until every new one is in place: on any
// failure (or a signal meanwhile) every old file is put back and every new
// one removed. False on any failure, told in failure.
bool commit_pending_outputs(output_failure& failure);

// Removes every pending temporary file and drops what is not yet written; safe
// at any time, also from the fatal ends.
void discard_pending_outputs();
