// The data file as the engine reads it: its size in 64 bits on every
// platform, and positioned reads, so that several threads read one open file
// at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads up to size bytes of the open file from offset on, so that several
// threads may read one file at once. Returns the bytes read (fewer than size
// only at the end of the file), or -1 on a read error. The stream's own
// position is left alone on POSIX but moved on Windows: once a file is read
// this way, the stream is not read from otherwise.
long long read_file_at(std::FILE* file, char* buffer, std::size_t size, std::uint64_t offset);

// The size of the open file; false where it cannot be had.
bool file_size_of(std::FILE* file, std::uint64_t& size);
