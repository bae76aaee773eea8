/*
 * Answers questions about standard input, paths, terminals and the process, through Win32 calls on
 * Windows and POSIX calls elsewhere, chosen at compile time. Little is kept between calls: one
 * replaceable input function, which platform_read_stdin tries before the system, and the signal
 * setting made by platform_init. The path checks build on one another: new_names_alike first rules
 * out existing files with path_exists, then compares names and folders. A failed system call comes
 * back as false, 0 or a fallback value.
 */
#include "common/platform.h"

#include "common/test_seams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

void platform_init()
{
#ifndef _WIN32
    // The write past the limit then returns an error, EFBIG, that its caller can report.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

namespace {

// Null means that the system's standard input is read. The pointer has no lock, so it is to be set
// while no other thread reads.
stdin_source installed_stdin = nullptr;

} // namespace

void set_stdin_source(stdin_source source)
{
    installed_stdin = source;
}

std::size_t platform_read_stdin(char* buffer, std::size_t size)
{
    if (installed_stdin != nullptr)
        return installed_stdin(buffer, size);
#ifdef _WIN32
    // ReadFile bypasses the C runtime, whose end of file on a pipe is final
    // and whose text mode would eat the Ctrl+Z the console layer looks for.
    // A console returns one typed line per read, and older Windows consoles
    // fail reads into buffers much larger than a line: ask a console for less.
    // A line starting with Ctrl+Z reads as 0 bytes there, an end of input too.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // A character device such as a console is asked for at most 16 KiB; the 1 GiB limit for the
    // rest keeps a larger size within ReadFile's 32-bit count.
    const std::size_t limit = GetFileType(input) == FILE_TYPE_CHAR ? 0x4000 : 0x40000000;
    DWORD got = 0;
    // ReadFile also fails on a pipe whose writer has closed it, so that failure is the normal end
    // of piped input.
    if (!ReadFile(input, buffer, static_cast<DWORD>(size < limit ? size : limit), &got, nullptr))
        return 0;
    return got;
#else
    for (;;) {
        const ssize_t got = ::read(0, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // EINTR means a signal handler ran before any byte came: the read is tried again, or the
        // signal would pass for the end of input.
        if (errno != EINTR)
            return 0;
    }
#endif
}

// Paths are narrow strings handed to the system as they are (bytes on POSIX,
// the ANSI code page on Windows), the same way the files are opened.
bool path_is_directory(const std::string& path)
{
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it must be ruled out
    // before the bit counts.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat info;
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

bool path_exists(const std::string& path)
{
#ifdef _WIN32
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat info;
    // A link whose target is gone counts as not existing, since stat looks at the target.
    return ::stat(path.c_str(), &info) == 0;
#endif
}

std::string folder_of(const std::string& path)
{
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\");
#else
    const std::size_t slash = path.rfind('/');
#endif
    if (slash == std::string::npos)
        return ".";
    // A slash at position 0 is kept because it is the folder itself: "/a" gives "/", while "x/y/a"
    // gives "x/y".
    return path.substr(0, slash == 0 ? 1 : slash);
}

#ifdef _WIN32
namespace {

std::string full_path(const std::string& path)
{
    char full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    // Where the buffer is too small, the returned length is the size needed, so a value of sizeof
    // full or more means that full holds no usable path; the path as given is then compared.
    return length == 0 || length >= sizeof full ? path : std::string(full, length);
}

} // namespace

bool new_names_alike(const std::string& a, const std::string& b)
{
    if (path_exists(a) || path_exists(b))
        return false;
    // File names on Windows ignore case.
    return _stricmp(full_path(a).c_str(), full_path(b).c_str()) == 0;
}
#else
namespace {

// The counterpart of folder_of: what follows the last slash, empty where the path ends in one.
std::string name_part(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

bool new_names_alike(const std::string& a, const std::string& b)
{
    if (path_exists(a) || path_exists(b) || name_part(a) != name_part(b))
        return false;
    struct stat x, y;
    // Files not yet made have no inode to compare, but their folders do: "a.txt" and
    // "sub/../a.txt" match when sub is a plain folder here. A folder that cannot be looked up
    // gives false.
    return ::stat(folder_of(a).c_str(), &x) == 0 && ::stat(folder_of(b).c_str(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}
#endif

bool same_existing_file(const std::string& a, const std::string& b)
{
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION x, y;
    const auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        // Access 0 asks for no reading or writing, only for the file's information; the backup
        // flag is what lets a folder be opened too.
        const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info) != 0;
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return known;
    };
    return identity(a, x) && identity(b, y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
#else
    struct stat x, y;
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}

bool stream_is_terminal(int stream)
{
#ifdef _WIN32
    // A console answers GetConsoleMode; _isatty also says yes for NUL.
    const HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
#elif defined(__EMSCRIPTEN__)
    (void)stream;
    return false;
#else
    return ::isatty(stream) != 0;
#endif
}

std::size_t terminal_columns(int stream)
{
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(handle, &info) == 0)
        return 0;
    // Both edges belong to the window, hence the 1: Left 0 and Right 79 give 80 columns. The
    // screen buffer behind it may be wider.
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
#elif defined(__EMSCRIPTEN__)
    (void)stream;
    return 0;
#else
    struct winsize size {};
    if (::ioctl(stream, TIOCGWINSZ, &size) != 0)
        return 0;
    // A terminal that does not know its size reports 0 here, the same answer as for no terminal.
    return size.ws_col;
#endif
}

bool regular_file_size(const std::string& path, std::uint64_t& size)
{
#ifdef _WIN32
    struct __stat64 info;
    if (::_stat64(path.c_str(), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return false;
#else
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
#endif
    // Written only on success; where the result is false, the caller's value stays as it was.
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

std::string system_reason(int error_number)
{
    if (error_number == 0)
        return "cannot be opened";
    // Copied into the string at once, as a later strerror call may overwrite the text.
    return std::strerror(error_number);
}

unsigned long process_number()
{
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(::getpid());
#endif
}
