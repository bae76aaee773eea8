// The data file mapped into memory, so that worker threads parse its blocks
// straight from the page cache. A positioned read copies every byte once more
// into a buffer of fresh pages; on 15 cores those copies and the faults of
// those pages took about a sixth of the CPU time of a run on few long lines.
// Linux only; elsewhere nothing is mapped and the blocks are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

struct mapping_closer {
    std::size_t size = 0;
    int descriptor = -1; // of the file mapped, open while the mapping is used
    void operator()(const char* bytes) const;
};
// The file's first bytes, or nullptr where it is not mapped.
using file_mapping = std::unique_ptr<const char, mapping_closer>;

// The first `size` bytes of the open file, mapped for reading; an empty
// mapping where that cannot be done.
file_mapping map_file(std::FILE* file, std::uint64_t size);

// Whether the mapped bytes [offset, offset + length) may be read: the file
// still holds them. (Reading a page of a mapped file cut short since would end
// the process; where the bytes are not ready, they are read instead.)
bool mapped_bytes_ready(const file_mapping& mapping, std::uint64_t offset, std::size_t length);

// The mapped pages of [from, to) are read no more (from at the start of a
// page): they are let go, the file's bytes staying in the page cache, so that
// the process's memory does not grow by the file's size as its blocks are
// parsed. Returns where the pages still mapped begin.
std::uint64_t let_go_of_mapped_pages(const file_mapping& mapping, std::uint64_t from, std::uint64_t to);
