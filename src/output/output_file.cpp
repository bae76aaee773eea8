#include "output/output_file.h"

#include "common/platform.h"
#include "common/process_end.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The temporary file's path while it exists: a fixed array, so that a signal
// handler can remove the file, and an end out of memory too, without the heap.
// A path longer than this cannot be opened anyway.
char pending_name[4096 + 64] = {};

std::string pending_target; // the file the temporary one becomes
char stream_buffer[1 << 20];

#ifdef _WIN32
// Opened so that it can be deleted while open (FILE_SHARE_DELETE), which a
// std::ofstream cannot: the console's Ctrl+C, Ctrl+Break and close events
// remove the file from a thread of their own while the run writes to it.
// Text mode, as "infile" has CR LF line breaks on Windows.
std::optional<__gnu_cxx::stdio_filebuf<char>> pending_buffer;
std::optional<std::ostream> pending_stream;

bool open_stream(const char* name)
{
    const HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDWR | _O_TEXT);
    if (descriptor < 0) {
        CloseHandle(file);
        return false;
    }
    pending_buffer.emplace(descriptor, std::ios::in | std::ios::out, sizeof stream_buffer);
    if (!pending_buffer->is_open()) {
        pending_buffer.reset();
        _close(descriptor);
        return false;
    }
    pending_stream.emplace(&*pending_buffer);
    return true;
}

// Closes the stream; false when a write or the close failed.
bool close_stream()
{
    const bool written = !pending_stream->fail() && pending_buffer->close() != nullptr;
    pending_stream.reset();
    pending_buffer.reset();
    return written;
}

void drop_stream()
{
    pending_stream.reset();
    pending_buffer.reset(); // closes the file
}
#else
std::optional<std::ofstream> pending_stream;

bool open_stream(const char* name)
{
    pending_stream.emplace();
    pending_stream->rdbuf()->pubsetbuf(stream_buffer, sizeof stream_buffer);
    // Opened for update, not truncated: the file was just created empty, and
    // ext4 writes a file that was truncated to nothing out to the disk when it
    // is closed, which for a large output takes milliseconds.
    pending_stream->open(name, std::ios::in | std::ios::out);
    return pending_stream->is_open();
}

// Closes the stream; false when a write or the close failed.
bool close_stream()
{
    pending_stream->close();
    const bool written = !pending_stream->fail();
    pending_stream.reset();
    return written;
}

void drop_stream()
{
    pending_stream.reset(); // closes the file
}
#endif

#ifndef _WIN32
// The folder a path names a file in.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Turns path into the file that writing to it writes: itself, or the end of
// the chain of symbolic links starting there (a relative link is relative to
// its own folder). False for a loop, or a path whose folder does not exist.
bool follow_links(std::string& path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0)
            return errno == ENOENT && path_is_directory(folder_of(path));
        if (!S_ISLNK(info.st_mode))
            return true;
        char link[4096];
        const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof link)
            return false;
        const std::string next(link, static_cast<std::size_t>(length));
        path = next[0] == '/' ? next : folder_of(path) + "/" + next;
    }
    return false;
}
#else
bool follow_links(std::string&)
{
    return true;
}
#endif

bool output_is_writable(const std::string& target)
{
    if (path_is_directory(target))
        return false;
    if (!path_exists(target))
        return true;
    // Opening for update neither creates nor empties the file.
    std::FILE* existing = std::fopen(target.c_str(), "r+b");
    if (existing == nullptr)
        return false;
    std::fclose(existing);
    return true;
}

// Names the file for the signal handler before it is created: a name that
// did not exist a moment ago and carries this process's number is nobody
// else's file, and a signal right after the creation then leaves nothing.
bool create_temporary(const std::string& target)
{
    const unsigned long pid = process_number();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[sizeof pending_name];
        const int length = std::snprintf(name, sizeof name, "%s.%lu-%u.tmp", target.c_str(), pid, attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof name)
            return false;
        if (path_exists(name))
            continue; // taken by someone else: try the next name
        std::memcpy(pending_name, name, sizeof name);
        set_file_removed_at_signal(pending_name);
        if (create_file_exclusively(name))
            return true;
        set_file_removed_at_signal(nullptr);
        pending_name[0] = '\0';
        if (!path_exists(name))
            return false;
    }
    return false;
}

} // namespace

std::ostream* open_pending_output(const std::string& target)
{
    discard_pending_output();
    std::string resolved = target;
    if (!follow_links(resolved) || !output_is_writable(resolved) || !create_temporary(resolved))
        return nullptr;
    pending_target = resolved;
    if (!open_stream(pending_name)) {
        discard_pending_output();
        return nullptr;
    }
    return &*pending_stream;
}

bool commit_pending_output()
{
    if (!pending_stream)
        return false;
    const bool written = close_stream();
    if (!written || !replace_file(pending_name, pending_target)) {
        discard_pending_output();
        return false;
    }
    set_file_removed_at_signal(nullptr);
    pending_name[0] = '\0';
    return true;
}

void discard_pending_output()
{
    drop_stream();
    if (pending_name[0] == '\0')
        return;
    // Removed before it is forgotten, so that a signal in between finds
    // nothing left to do; by its fixed name, as nothing may be allocated here.
    std::remove(pending_name);
    set_file_removed_at_signal(nullptr);
    pending_name[0] = '\0';
}
