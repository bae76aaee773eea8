#include "engine/mapped_file.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__linux__) && defined(MADV_POPULATE_READ)

void mapping_closer::operator()(const char* bytes) const
{
    ::munmap(const_cast<char*>(bytes), size);
}

file_mapping map_file(std::FILE* file, std::uint64_t size)
{
    if (size == 0 || size > SIZE_MAX)
        return file_mapping(nullptr, mapping_closer{});
    const std::size_t length = static_cast<std::size_t>(size);
    void* const bytes = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fileno(file), 0);
    if (bytes == MAP_FAILED)
        return file_mapping(nullptr, mapping_closer{});
    return file_mapping(static_cast<const char*>(bytes), mapping_closer{length});
}

bool mapped_bytes_ready(const file_mapping& mapping, std::uint64_t offset, std::size_t length)
{
    if (!mapping || offset > mapping.get_deleter().size || length > mapping.get_deleter().size - offset)
        return false;
    if (length == 0)
        return true;
    // madvise wants a page-aligned start.
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapping.get()) + static_cast<std::uintptr_t>(offset);
    const std::uintptr_t aligned = start & ~(page - 1);
    // Fails (EFAULT) where the file no longer holds the bytes, and on kernels
    // before 5.14 (EINVAL): the bytes are then read.
    return ::madvise(reinterpret_cast<void*>(aligned), length + (start - aligned), MADV_POPULATE_READ) == 0;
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

#endif
