/*
 * Reads a span through the descriptor beneath the stream, bypassing its buffer, and loops over
 * short reads until the span is full or the file ends; the size comes from the same descriptor.
 */
#include "engine/positioned_read.h"

#include <algorithm>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

long long read_file_at(std::FILE* file, char* buffer, std::size_t size, std::uint64_t offset)
{
    std::size_t total = 0;
    while (total < size) {
#ifdef _WIN32
        const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
        OVERLAPPED at = {};
        const std::uint64_t position = offset + total;
        // The position is passed as two 32-bit halves: 5 GiB (0x140000000) gives Offset 0x40000000
        // and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        // ReadFile counts in 32 bits, so larger requests take several turns of at most 1 GiB.
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size - total, std::size_t{1} << 30));
        DWORD got = 0;
        if (!ReadFile(handle, buffer + total, wanted, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            return -1;
        }
#else
        const ssize_t got = ::pread(fileno(file), buffer + total, size - total, static_cast<off_t>(offset + total));
        if (got < 0) {
            // Interrupted before any byte was read: total is unchanged, so the same range is asked
            // for again.
            if (errno == EINTR)
                continue;
            return -1;
        }
#endif
        if (got == 0)
            break; // the end of the file
        total += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(total);
}

bool file_size_of(std::FILE* file, std::uint64_t& size)
{
#ifdef _WIN32
    struct _stati64 info;
    if (_fstati64(_fileno(file), &info) != 0 || info.st_size < 0)
        return false;
#else
    struct stat info;
    if (::fstat(fileno(file), &info) != 0 || info.st_size < 0)
        return false;
#endif
    // On failure the caller's size is left untouched.
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}
