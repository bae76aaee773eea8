// The data file mapped into memory, so that worker threads parse its blocks
// straight from the page cache, with no copy of its bytes into fresh pages.
// Linux only; elsewhere nothing is mapped and the blocks are read.
//
// A file cut short while it is mapped makes a read of a page beyond its new
// end raise SIGBUS. Every read of the mapping is therefore made through
// read_mapped, which turns that signal, on the thread that read, into a
// read that failed; any other SIGBUS goes on to the action set before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

struct mapping_closer {
    std::size_t size = 0;
    void operator()(const char* bytes) const;
};
// The file's first bytes, or nullptr where it is not mapped.
using file_mapping = std::unique_ptr<const char, mapping_closer>;

// The first `size` bytes of the open file, mapped for reading; an empty
// mapping where that cannot be done.
file_mapping map_file(std::FILE* file, std::uint64_t size);

// Whether the mapping holds the bytes [offset, offset + length).
bool mapped_bytes_within(const file_mapping& mapping, std::uint64_t offset, std::size_t length);

// Runs read, which reads the mapping, on this thread: false where it touched
// a page that the file no longer holds (cut short since it was mapped); read
// then stopped there, and what it built is to be dropped. An exception from
// read is passed on.
bool read_mapped(const file_mapping& mapping, const std::function<void()>& read);

// The mapped pages of [from, to) are read no more (from at the start of a
// page): they are let go, the file's bytes staying in the page cache, so that
// the process's memory does not grow by the file's size as its blocks are
// parsed. Returns where the pages still mapped begin.
std::uint64_t let_go_of_mapped_pages(const file_mapping& mapping, std::uint64_t from, std::uint64_t to);
