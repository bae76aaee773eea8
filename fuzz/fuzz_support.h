// Small helpers shared by the fuzz targets: a private working directory and
// whole-file writes and reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Inputs whose header declares more loci than this are not fuzzed: their
// memory, not their reading, would dominate (huge counts are end-to-end cases).
constexpr std::int32_t max_fuzzed_loci = 512;

// The loci count that the header line of the data declares, 0 when it is not
// an integer.
std::int32_t declared_loci(const std::string& data);

// Creates a fresh directory under $TMPDIR (or /tmp) and returns its absolute
// path; aborts when that fails, since the targets write files there. One per
// process; it is removed when the process ends normally.
std::string make_scratch_directory(const char* name_prefix);

// Makes the directory current for one input, and the fuzzer's own current
// directory (where its corpus and crash paths are) current again afterwards.
void enter_directory(const std::string& path);
void leave_directory();

void write_whole_file(const std::string& path, const std::string& content);

// False when the file cannot be read (it does not exist, or is a directory).
bool read_whole_file(const std::string& path, std::string& content);

// Stops the fuzzer with a report when an expectation about the tool fails.
[[noreturn]] void fail_expectation(const char* what);
