/*
 * Maps a file read-only and returns the mapping as an owning pointer whose deleter carries the
 * length and descriptor, which the later calls read back from it. Destroying the pointer unmaps
 * the bytes but leaves the descriptor open. Outside Linux the mapping is empty and no bytes are
 * reported ready.
 */
#include "engine/mapped_file.h"

#ifdef __linux__
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>

#ifdef __linux__

void mapping_closer::operator()(const char* bytes) const
{
    ::munmap(const_cast<char*>(bytes), size);
}

file_mapping map_file(std::FILE* file, std::uint64_t size)
{
    // mmap refuses a length of zero, and a size above SIZE_MAX would be cut short by the cast
    // below.
    if (size == 0 || size > SIZE_MAX)
        return file_mapping(nullptr, mapping_closer{});
    const std::size_t length = static_cast<std::size_t>(size);
    const int descriptor = fileno(file);
    void* const bytes = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (bytes == MAP_FAILED)
        return file_mapping(nullptr, mapping_closer{});
    return file_mapping(static_cast<const char*>(bytes), mapping_closer{length, descriptor});
}

bool mapped_bytes_ready(const file_mapping& mapping, std::uint64_t offset, std::size_t length)
{
    const mapping_closer& mapped = mapping.get_deleter();
    // Compared by subtraction because offset + length could wrap: with size 100, offset 90 and
    // length 20, 20 > 10 refuses.
    if (!mapping || offset > mapped.size || length > mapped.size - offset)
        return false;
    // The file's size now: where it was cut short, the bytes are read. (Asking
    // for the block's pages first, which would tell the same, held the
    // workers up on one another's page-table locks.)
    struct stat now;
    return ::fstat(mapped.descriptor, &now) == 0 && static_cast<std::uint64_t>(now.st_size) >= offset + length;
}

std::uint64_t let_go_of_mapped_pages(const file_mapping& mapping, std::uint64_t from, std::uint64_t to)
{
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // Rounded down so that a page still holding bytes past the end of the range stays: with
    // 4096-byte pages, to = 10000 gives 8192.
    const std::uint64_t end = std::min<std::uint64_t>(to, mapping.get_deleter().size) / page * page;
    if (!mapping || end <= from)
        return from;
    ::madvise(const_cast<char*>(mapping.get()) + from, static_cast<std::size_t>(end - from), MADV_DONTNEED);
    return end;
}

#else

void mapping_closer::operator()(const char*) const {}

file_mapping map_file(std::FILE*, std::uint64_t)
{
    return file_mapping(nullptr, mapping_closer{});
}

bool mapped_bytes_ready(const file_mapping&, std::uint64_t, std::size_t)
{
    return false;
}

std::uint64_t let_go_of_mapped_pages(const file_mapping&, std::uint64_t from, std::uint64_t)
{
    return from;
}

#endif
