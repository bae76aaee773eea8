#include "output/output_file.h"

#include "common/platform.h"
#include "common/process_end.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#endif

namespace {

constexpr std::size_t most_outputs = files_removed_at_signal;
// A path longer than this cannot be opened anyway.
constexpr std::size_t name_room = 4096 + 64;
constexpr std::size_t buffer_size = 1 << 20;

// Where an output naming standard output writes: a copy of the process's
// standard output once the console text goes to standard error.
int standard_output = 1;

bool write_all(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
#ifdef _WIN32
        const unsigned step = size < (1u << 30) ? static_cast<unsigned>(size) : (1u << 30);
        const int written = _write(descriptor, data, step);
        if (written <= 0)
            return false;
#else
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
#endif
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A stream's buffer over a descriptor: the same for a temporary file, a
// device and standard output, and a failed write is kept, not lost in a
// library's own buffer. Windows text-mode descriptors write CR LF.
struct descriptor_buffer : std::streambuf {
    int descriptor = -1;
    bool failed = false;
    std::vector<char> room;

    void start(int to)
    {
        descriptor = to;
        failed = false;
        room.resize(buffer_size);
        setp(room.data(), room.data() + room.size());
    }

    // Writes what is buffered; false once any write failed.
    bool drain()
    {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        setp(room.data(), room.data() + room.size());
        if (size > 0 && !failed && !write_all(descriptor, room.data(), size))
            failed = true;
        return !failed;
    }

    int_type overflow(int_type c) override
    {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        const auto size = static_cast<std::size_t>(count);
        if (size > static_cast<std::size_t>(epptr() - pptr())) {
            if (!drain())
                return 0;
            // Large pieces (the slices of a large table) go out as they are.
            if (size >= room.size()) {
                failed = !write_all(descriptor, text, size);
                return failed ? 0 : count;
            }
        }
        std::memcpy(pptr(), text, size);
        pbump(static_cast<int>(size));
        return count;
    }

    int sync() override
    {
        return drain() ? 0 : -1;
    }
};

struct pending_output {
    bool in_use = false;
    int descriptor = -1;
    // The temporary file, a fixed array for the signal handler; empty when
    // the output is written in place.
    char temporary[name_room] = {};
    std::string target; // the file the temporary one becomes
    descriptor_buffer buffer;
    std::optional<std::ostream> stream;
};

pending_output outputs[most_outputs];

std::size_t slot_of(const pending_output& out)
{
    return static_cast<std::size_t>(&out - outputs);
}

std::ostream* start_stream(pending_output& out, int descriptor)
{
    // Pending first: the room of the buffer may fail to be allocated.
    out.in_use = true;
    out.descriptor = descriptor;
    out.buffer.start(descriptor);
    out.stream.emplace(&out.buffer);
    return &*out.stream;
}

// The temporary file is named for the signal handler before it is created: a
// name that did not exist a moment ago and carries this process's number is
// nobody else's file, and a signal right after the creation leaves nothing.
void name_temporary(pending_output& out, const char* name)
{
    std::memcpy(out.temporary, name, std::strlen(name) + 1);
    set_file_removed_at_signal(slot_of(out), out.temporary);
}

void forget_temporary(pending_output& out)
{
    set_file_removed_at_signal(slot_of(out), nullptr);
    out.temporary[0] = '\0';
}

// The temporary name beside final_path: the final name with ".PID-N.tmp"
// after it, the final name cut short where both would pass the longest name
// the folder takes (never within a UTF-8 character), so that it fits wherever
// the final name fits. False when even that is too long.
bool temporary_name(const std::string& final_path, std::size_t longest_name, unsigned attempt, char* name)
{
    const std::size_t slash = final_path.find_last_of("/\\");
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    char suffix[64];
    const int suffix_length = std::snprintf(suffix, sizeof suffix, ".%lu-%u.tmp", process_number(), attempt);
    if (suffix_length <= 0 || static_cast<std::size_t>(suffix_length) >= longest_name)
        return false;
    std::size_t end = final_path.size();
    if (end - base + static_cast<std::size_t>(suffix_length) > longest_name) {
        end = base + longest_name - static_cast<std::size_t>(suffix_length);
        while (end > base && (static_cast<unsigned char>(final_path[end]) & 0xC0) == 0x80)
            --end;
    }
    if (end + static_cast<std::size_t>(suffix_length) >= name_room)
        return false;
    std::memcpy(name, final_path.data(), end);
    std::memcpy(name + end, suffix, static_cast<std::size_t>(suffix_length) + 1);
    return true;
}

// N for "/dev/fd/N" and "/proc/self/fd/N", 1 for "-" and /dev/stdout, 2 for
// /dev/stderr; -1 for any other name.
int named_descriptor(const std::string& target)
{
    if (target == "-" || target == "/dev/stdout")
        return 1;
    if (target == "/dev/stderr")
        return 2;
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (target.size() <= prefix.size() || target.size() > prefix.size() + 6 ||
            target.compare(0, prefix.size(), prefix) != 0)
            continue;
        int number = 0;
        for (std::size_t at = prefix.size(); at < target.size(); ++at) {
            if (target[at] < '0' || target[at] > '9')
                return -1;
            number = number * 10 + (target[at] - '0');
        }
        return number;
    }
    return -1;
}

#ifdef _WIN32

int copy_of_descriptor(int descriptor)
{
    return _dup(descriptor);
}

bool identity_of(HANDLE file, BY_HANDLE_FILE_INFORMATION& info)
{
    return file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool identity_of(const std::string& path, BY_HANDLE_FILE_INFORMATION& info)
{
    const int named = named_descriptor(path);
    if (named >= 0)
        return identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(named == 1 ? standard_output : named)), info);
    const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool known = identity_of(file, info);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return known;
}

// Opened so that it can be deleted while open (FILE_SHARE_DELETE): the
// console's Ctrl+C, Ctrl+Break and close events remove the file from a thread
// of their own while the run writes to it. Text mode, as "infile" has CR LF
// line breaks on Windows.
// The system's error of a failed call as the errno that the C library gives
// for it, so that the reason told is the one a POSIX system tells (0 for
// one without such a counterpart).
int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return 0;
    }
}

int create_temporary_file(const char* name)
{
    const HANDLE file = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return -1;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_WRONLY | _O_TEXT);
    if (descriptor < 0)
        CloseHandle(file);
    return descriptor;
}

std::ostream* open_temporary(pending_output& out, const std::string& final_path)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[name_room];
        if (!temporary_name(final_path, 255, attempt, name))
            return nullptr;
        if (path_exists(name))
            continue; // taken by someone else: try the next name
        out.target = final_path;
        name_temporary(out, name);
        const int descriptor = create_temporary_file(name);
        if (descriptor >= 0)
            return start_stream(out, descriptor);
        const int reason = errno;
        forget_temporary(out);
        if (!path_exists(name)) {
            errno = reason; // the caller tells why
            return nullptr;
        }
    }
    return nullptr;
}

std::ostream* open_target(pending_output& out, const std::string& target)
{
    if (path_is_directory(target))
        return nullptr;
    if (path_exists(target)) {
        // Opening for update neither creates nor empties the file.
        std::FILE* existing = std::fopen(target.c_str(), "r+b");
        if (existing == nullptr)
            return nullptr;
        std::fclose(existing);
    }
    return open_temporary(out, target);
}

bool close_descriptor(int descriptor)
{
    return _close(descriptor) == 0;
}

#else

int copy_of_descriptor(int descriptor)
{
    const int copy = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        return -1;
    const int access = ::fcntl(copy, F_GETFL) & O_ACCMODE;
    if (access != O_WRONLY && access != O_RDWR) {
        ::close(copy);
        return -1;
    }
    return copy;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool identity_of(const std::string& path, struct stat& info)
{
    const int named = named_descriptor(path);
    if (named >= 0)
        return ::fstat(named == 1 ? standard_output : named, &info) == 0;
    return ::stat(path.c_str(), &info) == 0;
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The links that stand for descriptors (/dev/stdout, /dev/fd/N and all of
// /proc) name a file opened by some process, which the tool never replaces
// by name: such a link is never followed here.
bool stands_for_a_descriptor(const std::string& link)
{
    if (link.rfind("/proc/", 0) == 0 || link.rfind("/dev/fd/", 0) == 0 || named_descriptor(link) >= 0 ||
        link == "/dev/stdin")
        return true;
#ifdef __linux__
    const long proc_file_system = 0x9fa0; // the f_type of /proc
    struct statfs folder;
    if (::statfs(folder_of(link).c_str(), &folder) == 0 && static_cast<long>(folder.f_type) == proc_file_system)
        return true;
#endif
    return false;
}

// Turns path into the name of the file it leads to, following its symbolic
// links (a relative link is relative to its own folder) once the system has
// let the tool open it for writing: where the file exists, opened is what
// that open found, and the end of the chain must be that very file; where it
// does not, the end of the chain must not exist either, in a folder that
// does. False for a loop, a link that stands for a descriptor, or a chain
// that changed meanwhile.
bool find_link_end(std::string& path, const struct stat* opened)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0)
            return opened == nullptr && errno == ENOENT && path_is_directory(folder_of(path));
        if (!S_ISLNK(info.st_mode))
            return opened != nullptr && same_file(info, *opened);
        if (stands_for_a_descriptor(path))
            return false;
        char link[4096];
        const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
        if (length <= 0 || static_cast<std::size_t>(length) == sizeof link)
            return false;
        const std::string next(link, static_cast<std::size_t>(length));
        path = next[0] == '/' ? next : folder_of(path) + "/" + next;
    }
    return false;
}

// The replaced file's permission bits, and its owner and group where this
// user may give them (setuid and setgid are never passed on).
void keep_owner_and_mode(int descriptor, const struct stat& existing)
{
    if (::fchown(descriptor, existing.st_uid, existing.st_gid) != 0 &&
        ::fchown(descriptor, static_cast<uid_t>(-1), existing.st_gid) != 0) {
        // Kept as this user's own file.
    }
    if (::fchmod(descriptor, existing.st_mode & 01777) != 0) {
        // The temporary file's own bits (600) stay: never wider than before.
    }
}

long longest_name_in(const std::string& folder)
{
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? longest : 255;
}

// existing: the regular file replaced, nullptr for a new one. A replacement is
// created readable by this user alone until it has the old file's bits.
std::ostream* open_temporary(pending_output& out, const std::string& final_path, const struct stat* existing)
{
    const auto longest = static_cast<std::size_t>(longest_name_in(folder_of(final_path)));
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[name_room];
        if (!temporary_name(final_path, longest, attempt, name))
            return nullptr;
        struct stat seen;
        if (::lstat(name, &seen) == 0)
            continue; // taken by someone else: try the next name
        out.target = final_path;
        name_temporary(out, name);
        const int descriptor =
            ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, existing != nullptr ? 0600 : 0666);
        if (descriptor >= 0) {
            if (existing != nullptr)
                keep_owner_and_mode(descriptor, *existing);
            return start_stream(out, descriptor);
        }
        const int reason = errno;
        forget_temporary(out);
        if (reason != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// A socket (which cannot be opened as a file) is written through a connection
// of its own, which the system allows as it allows writing to a file.
int connect_to_socket(const std::string& target)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (target.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, target.c_str(), target.size() + 1);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0)
        return -1;
    if (::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0 ||
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// The target is opened for writing as given, neither created nor emptied, so
// that the system decides whether this user may write it (its permissions,
// and the protection of links in shared folders). What that open finds
// decides how the output is written.
std::ostream* open_target(pending_output& out, const std::string& target)
{
    std::string final_path = target;
    const int descriptor = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0 && errno == ENXIO) {
        struct stat info;
        const int connected =
            ::stat(target.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) ? connect_to_socket(target) : -1;
        return connected < 0 ? nullptr : start_stream(out, connected);
    }
    if (descriptor < 0)
        return errno == ENOENT && find_link_end(final_path, nullptr) ? open_temporary(out, final_path, nullptr)
                                                                       : nullptr;
    struct stat opened;
    if (::fstat(descriptor, &opened) != 0) {
        ::close(descriptor);
        return nullptr;
    }
    if (!S_ISREG(opened.st_mode))
        return start_stream(out, descriptor); // a device, FIFO or terminal: written in place
    ::close(descriptor);
    return find_link_end(final_path, &opened) ? open_temporary(out, final_path, &opened) : nullptr;
}

bool close_descriptor(int descriptor)
{
    return ::close(descriptor) == 0;
}

#endif

// The descriptor that target names, written in place through a copy of it.
std::ostream* open_output(pending_output& out, const std::string& target)
{
    const int named = named_descriptor(target);
    if (named < 0)
        return open_target(out, target);
    const int descriptor = copy_of_descriptor(named == 1 ? standard_output : named);
    return descriptor < 0 ? nullptr : start_stream(out, descriptor);
}

// Closes the stream and its descriptor; false when a write or the close failed.
bool close_output(pending_output& out)
{
    out.stream->flush();
    bool written = !out.stream->fail() && !out.buffer.failed;
    out.stream.reset();
    if (out.descriptor >= 0 && !close_descriptor(out.descriptor))
        written = false;
    out.descriptor = -1;
    return written;
}

} // namespace

bool names_standard_output(const std::string& target)
{
    return named_descriptor(target) == 1;
}

void send_console_to_standard_error()
{
    if (standard_output != 1)
        return;
    std::cout.flush();
    std::fflush(stdout);
#ifdef _WIN32
    const int copy = _dup(1);
    if (copy < 0)
        return;
    if (_dup2(2, 1) != 0) {
        _close(copy);
        return;
    }
#else
    const int copy = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        return;
    if (::dup2(2, 1) < 0) {
        ::close(copy);
        return;
    }
#endif
    standard_output = copy;
    // Written out at once, so that the console text keeps its order with
    // what goes to standard error directly (std::cerr).
    std::cout.setf(std::ios::unitbuf);
}

bool console_on_standard_error()
{
    return standard_output != 1;
}

bool output_is_file(const std::string& target, const std::string& path)
{
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION a, b;
    return identity_of(target, a) && identity_of(path, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
#else
    struct stat a, b;
    return identity_of(target, a) && identity_of(path, b) && S_ISREG(b.st_mode) && same_file(a, b);
#endif
}

std::ostream* open_pending_output(const std::string& target)
{
    for (pending_output& out : outputs) {
        if (out.in_use)
            continue;
        return open_output(out, target);
    }
    return nullptr;
}

bool commit_pending_outputs()
{
    bool written = true;
    for (pending_output& out : outputs) {
        if (out.in_use && out.stream)
            written = close_output(out) && written;
    }
    for (pending_output& out : outputs) {
        if (!written)
            break;
        if (out.in_use && out.temporary[0] != '\0') {
            written = replace_file(out.temporary, out.target);
            if (written)
                forget_temporary(out);
        }
    }
    discard_pending_outputs();
    return written;
}

void discard_pending_outputs()
{
    for (pending_output& out : outputs) {
        if (!out.in_use)
            continue;
        out.stream.reset(); // what is still buffered is dropped
        if (out.descriptor >= 0)
            close_descriptor(out.descriptor);
        out.descriptor = -1;
        if (out.temporary[0] != '\0') {
            // Removed before it is forgotten, so that a signal in between finds
            // nothing left to do; by its fixed name, as nothing may be
            // allocated here.
            std::remove(out.temporary);
            forget_temporary(out);
        }
        out.in_use = false;
    }
}
