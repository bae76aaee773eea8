// The outputs of a run as the console and errmsg.txt tell of them: opened
// pending beside one another, put in place together, and a failure ended
// with its message (an output that cannot be opened, or written) and a line
// that gives the system's reason.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// One more output of the run, pending until close_outputs. A file the run
// reads (the data file, the locus file: empty where there is none) is never
// one of them. An output that cannot be opened ends the run.
std::ostream& open_output(const std::string& output_path, const std::string& data_path,
                          const std::string& loci_path);

// Puts every pending output in place; a failure ends the run, every old file
// as it was. output_paths: the run's outputs, the band-count file first, as
// the summary line names them.
void close_outputs(const std::vector<std::string>& output_paths);

// The outputs as the summary line names them: "infile", "infile and b" or
// "infile, b and c".
std::string files_written(const std::vector<std::string>& output_paths);
