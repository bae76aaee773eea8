// What this file promises, and all that its code is for:
// - A regular file (or a name that does not exist yet) is written under a
//   temporary name beside it, and takes its place by a rename only once the
//   run is complete; everything else (a device, a FIFO, a terminal, a socket,
//   "-" and the descriptors named as /dev/stdout, /dev/stderr, /dev/fd/N) is
//   written in place and never renamed over.
// - Whether a file may be written is the system's decision: the target is
//   opened for writing as given, through its links and with the kernel's
//   checks on them, before anything is written. A link is followed to the
//   file it leads to, which is replaced; the link stays.
// - A replaced file keeps its permission bits (and its owner and group where
//   this user may give them); a file of several hard links is replaced, not
//   written through.
// - The outputs of a run are put in place all together or not at all: each
//   old file keeps a second name beside it until every new file is in place,
//   and a failure or a signal at any rename puts every old file back.
// - Every end but a complete run's (a fault, a signal) leaves no temporary
//   file and no second name behind; only kill -9 can.
#include "output/output_file.h"

#include "common/console_output.h"
#include "common/platform.h"
#include "common/process_end.h"
#include "common/test_seams.h"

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

// A path longer than this cannot be opened anyway.
constexpr std::size_t name_room = 4096 + 64;
constexpr std::size_t buffer_size = 1 << 20;
// Pieces of at least this share of the buffer are written without it.
constexpr std::size_t large_piece_share = 16;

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
    int reason = 0; // errno of the first failed write
    std::vector<char> room;

    void start(int to)
    {
        descriptor = to;
        failed = false;
        reason = 0;
        room.resize(buffer_size);
        setp(room.data(), room.data() + room.size());
    }

    // Writes what is buffered; false once any write failed.
    bool drain()
    {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        setp(room.data(), room.data() + room.size());
        if (size > 0 && !failed && !write_all(descriptor, room.data(), size))
            fail();
        return !failed;
    }

    void fail()
    {
        failed = true;
        reason = errno;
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
        if (count <= 0)
            return 0; // nothing, perhaps from an empty buffer with no memory
        const auto size = static_cast<std::size_t>(count);
        // Large pieces (the slices of a large table) go out as they are,
        // after what is buffered: copied into the buffer first, the slices of
        // the large files cost the writing thread a second copy of them.
        if (size >= room.size() / large_piece_share) {
            if (!drain())
                return 0;
            if (!write_all(descriptor, text, size)) {
                fail();
                return 0;
            }
            return count;
        }
        if (size > static_cast<std::size_t>(epptr() - pptr()) && !drain())
            return 0;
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
    // Fixed arrays for the signal handler. temporary: empty when the output
    // is written in place; target: the file it becomes; kept: the second
    // name of the target's old file while the outputs are put in place.
    char temporary[name_room] = {};
    char target[name_room] = {};
    char kept[name_room] = {};
    bool old_moved_away = false; // kept is then the old file's one name
    bool in_place = false;       // the temporary file has become the target
    std::size_t longest_name = 255; // in the target's folder
    descriptor_buffer buffer;
    std::optional<std::ostream> stream;
};

pending_output outputs[output_slots];

std::size_t slot_of(const pending_output& out)
{
    return static_cast<std::size_t>(&out - outputs);
}

std::ostream* start_stream(pending_output& out, int descriptor)
{
    // Pending first: the room of the buffer may fail to be allocated.
    out.in_use = true;
    set_output_descriptor(slot_of(out), descriptor);
    out.buffer.start(descriptor);
    out.stream.emplace(&out.buffer);
    return &*out.stream;
}

const char* or_none(const char* path)
{
    return path[0] == '\0' ? nullptr : path;
}

// What an end before the run is complete undoes for this output, told to
// the signal handler.
void register_files(const pending_output& out, bool target_too)
{
    set_output_files(slot_of(out), or_none(out.temporary), or_none(out.kept), target_too ? out.target : nullptr);
}

// The temporary file is named for the signal handler before it is created: a
// name that did not exist a moment ago and carries this process's number is
// nobody else's file, and a signal right after the creation leaves nothing.
void name_temporary(pending_output& out, const char* name, const std::string& final_path)
{
    std::memcpy(out.temporary, name, std::strlen(name) + 1);
    std::memcpy(out.target, final_path.c_str(), final_path.size() + 1);
    register_files(out, false);
}

void forget_temporary(pending_output& out)
{
    set_output_files(slot_of(out), nullptr, nullptr, nullptr);
    out.temporary[0] = '\0';
    out.kept[0] = '\0';
}

// A name beside final_path: the final name with ".PID-N" and the ending
// after it, the final name cut short where both would pass the longest name
// the folder takes (never within a UTF-8 character), so that it fits wherever
// the final name fits. False when even that is too long.
bool name_beside(const std::string& final_path, std::size_t longest_name, unsigned attempt, const char* ending,
                 char* name)
{
    if (final_path.size() >= name_room)
        return false;
    const std::size_t slash = final_path.find_last_of("/\\");
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    char suffix[64];
    const int suffix_length = std::snprintf(suffix, sizeof suffix, ".%lu-%u%s", process_number(), attempt, ending);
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

// as_output: a name such as "-" or /dev/stderr stands for its descriptor;
// otherwise (the data file, the loci file) every name is a file's.
bool identity_of(const std::string& path, BY_HANDLE_FILE_INFORMATION& info, bool as_output)
{
    const int named = as_output ? named_descriptor(path) : -1;
    if (named >= 0)
        return identity_of(reinterpret_cast<HANDLE>(_get_osfhandle(named == 1 ? counts_descriptor() : named)), info);
    const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool known = identity_of(file, info);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return known;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// NUL has no file index to compare: it never gets this far.
bool is_null_device(const BY_HANDLE_FILE_INFORMATION&)
{
    return false;
}

bool is_regular(const BY_HANDLE_FILE_INFORMATION&)
{
    return true; // directories have no identity here
}

std::string name_it_leads_to(const std::string& path)
{
    return path;
}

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

// Opened so that it can be deleted while open (FILE_SHARE_DELETE): the
// console's Ctrl+C, Ctrl+Break and close events remove the file from a thread
// of their own while the run writes to it. Text mode, as "infile" has CR LF
// line breaks on Windows.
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
        if (!name_beside(final_path, 255, attempt, ".tmp", name))
            return nullptr;
        if (path_exists(name))
            continue; // taken by someone else: try the next name
        name_temporary(out, name, final_path);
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

bool path_taken(const char* name)
{
    return path_exists(name);
}

// A second name of the file at target; false with errno ENOENT where there is
// none. Where the file system has no hard links, the file is moved to that
// name instead, and put back from it all the same.
bool keep_under(const char* target, const char* kept, bool& moved)
{
    moved = false;
    if (CreateHardLinkA(kept, target, nullptr) != 0)
        return true;
    const int reason = errno_of(GetLastError());
    if (!path_exists(target) || path_is_directory(target) || path_exists(kept)) {
        errno = path_exists(kept) ? EEXIST : path_exists(target) ? EISDIR : ENOENT;
        return false;
    }
    moved = MoveFileExA(target, kept, 0) != 0;
    errno = moved ? 0 : reason;
    return moved;
}

bool rename_into_place(const char* from, const char* to)
{
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0)
        return true;
    errno = errno_of(GetLastError());
    return false;
}

void remove_name(const char* name)
{
    DeleteFileA(name);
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

// The null device keeps nothing, so two outputs sent there lose nothing.
bool is_null_device(const struct stat& info)
{
    struct stat null_device;
    return S_ISCHR(info.st_mode) && ::stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
           info.st_rdev == null_device.st_rdev;
}

// as_output: a name such as "-" or /dev/stderr stands for its descriptor;
// otherwise (the data file, the loci file) every name is a file's.
bool identity_of(const std::string& path, struct stat& info, bool as_output)
{
    const int named = as_output ? named_descriptor(path) : -1;
    if (named >= 0)
        return ::fstat(named == 1 ? counts_descriptor() : named, &info) == 0;
    return ::stat(path.c_str(), &info) == 0;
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

bool is_regular(const struct stat& info)
{
    return S_ISREG(info.st_mode);
}

// Where path is a link that leads to no file yet, the name that writing it
// creates.
std::string name_it_leads_to(const std::string& path)
{
    std::string end = path;
    return find_link_end(end, nullptr) ? end : path;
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
    out.longest_name = longest;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[name_room];
        if (!name_beside(final_path, longest, attempt, ".tmp", name))
            return nullptr;
        struct stat seen;
        if (::lstat(name, &seen) == 0)
            continue; // taken by someone else: try the next name
        name_temporary(out, name, final_path);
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

bool path_taken(const char* name)
{
    struct stat seen;
    return ::lstat(name, &seen) == 0;
}

// A second name of the file at target; false with errno ENOENT where there is
// none. Where the file system gives the file no second name (no hard links,
// or the kernel's protection of them), the file is moved to that name
// instead, and put back from it all the same.
// In a shared folder (sticky, as /tmp) only the owner of a file or of the
// folder may replace it, or take away a second name of it.
bool may_replace(const char* target, const char* kept)
{
    struct stat file, folder;
    if (::lstat(target, &file) != 0 || ::stat(folder_of(kept).c_str(), &folder) != 0)
        return true;
    const uid_t user = ::geteuid();
    return (folder.st_mode & S_ISVTX) == 0 || user == 0 || user == file.st_uid || user == folder.st_uid;
}

bool keep_under(const char* target, const char* kept, bool& moved)
{
    moved = false;
    if (!may_replace(target, kept)) {
        errno = EPERM;
        return false;
    }
    if (::link(target, kept) == 0)
        return true;
    const int reason = errno;
    struct stat info;
    // A file system without hard links (the page's in-memory one) refuses
    // the link whether or not the target exists: a target that is not there
    // is a new file, told as such.
    if (reason != ENOENT && reason != EEXIST && ::lstat(target, &info) != 0)
        return false;
    if (reason == ENOENT || reason == EEXIST || !S_ISREG(info.st_mode)) {
        errno = reason;
        return false;
    }
    moved = ::rename(target, kept) == 0;
    return moved;
}

bool rename_into_place(const char* from, const char* to)
{
    return ::rename(from, to) == 0;
}

void remove_name(const char* name)
{
    ::unlink(name);
}

#endif

// The descriptor that target names, written in place through a copy of it.
std::ostream* open_output(pending_output& out, const std::string& target)
{
    const int named = named_descriptor(target);
    if (named < 0)
        return open_target(out, target);
    const int descriptor = copy_of_descriptor(named == 1 ? counts_descriptor() : named);
    return descriptor < 0 ? nullptr : start_stream(out, descriptor);
}

// Closes the stream and its descriptor; false when a write or the close
// failed, with the first failure's reason kept in failure.
bool close_output(pending_output& out, output_failure& failure)
{
    out.stream->flush();
    bool written = !out.stream->fail() && !out.buffer.failed;
    int reason = out.buffer.reason;
    out.stream.reset();
    const int descriptor = take_output_descriptor(slot_of(out));
    if (descriptor >= 0 && !close_descriptor(descriptor) && written) {
        written = false;
        reason = errno;
    }
    if (!written && failure.path.empty()) {
        failure.path = out.target[0] != '\0' ? out.target : "";
        failure.reason = reason;
        failure.written = true;
    }
    return written;
}

replace_hook installed_replace_hook = nullptr;

bool replaced_by_temporary(pending_output& out, int number)
{
    if (installed_replace_hook != nullptr && !installed_replace_hook(number))
        return false;
    return rename_into_place(out.temporary, out.target);
}

// The target's old file under a second name beside it, where there is one.
bool keep_old_file(pending_output& out)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        if (!name_beside(out.target, out.longest_name, attempt, ".old", out.kept)) {
            out.kept[0] = '\0';
            errno = ENAMETOOLONG;
            return false;
        }
        if (path_taken(out.kept))
            continue; // someone else's: try the next name
        register_files(out, true);
        if (keep_under(out.target, out.kept, out.old_moved_away))
            return true;
        const int reason = errno;
        out.kept[0] = '\0';
        register_files(out, false);
        if (reason == ENOENT)
            return true; // a new file: nothing to keep
        if (reason != EEXIST) {
            errno = reason;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// After a failure: every old file back in its place, every new one removed.
// Where the system refuses to put one back, every output's state is told.
void put_old_files_back(output_failure& failure)
{
    bool all_back = true;
    std::string states;
    for (pending_output& out : outputs) {
        if (!out.in_use || out.target[0] == '\0' || (out.temporary[0] == '\0' && !out.in_place))
            continue;
        std::string state = "as it was";
        if (out.kept[0] != '\0' && (out.in_place || out.old_moved_away)) {
            if (!rename_into_place(out.kept, out.target)) {
                all_back = false;
                state = std::string(out.in_place ? "new" : "missing") + ", its old file kept as " + out.kept;
                out.kept[0] = '\0'; // the one copy left: never removed
            }
        } else if (out.in_place && out.kept[0] == '\0' && std::remove(out.target) != 0) {
            all_back = false;
            state = "new, where there was no file before";
        }
        states += (states.empty() ? "" : "; ") + std::string(out.target) + ": " + state;
        if (out.kept[0] != '\0')
            remove_name(out.kept);
        out.kept[0] = '\0';
        out.in_place = false;
    }
    if (!all_back)
        failure.states = states;
    set_outputs_being_replaced(false);
}

} // namespace

replace_hook set_replace_hook(replace_hook hook)
{
    const replace_hook before = installed_replace_hook;
    installed_replace_hook = hook;
    return before;
}

bool names_standard_output(const std::string& target)
{
    return named_descriptor(target) == 1;
}

bool output_is_file(const std::string& target, const std::string& path)
{
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION a, b;
#else
    struct stat a, b;
#endif
    return identity_of(target, a, true) && identity_of(path, b, false) && is_regular(b) && same_file(a, b);
}

bool outputs_are_one_file(const std::string& a, const std::string& b)
{
    if (names_standard_output(a) && names_standard_output(b))
        return true;
#ifdef _WIN32
    BY_HANDLE_FILE_INFORMATION x, y;
#else
    struct stat x, y;
#endif
    const bool a_exists = identity_of(a, x, true), b_exists = identity_of(b, y, true);
    if (a_exists || b_exists)
        return a_exists && b_exists && same_file(x, y) && !is_null_device(x);
    return new_names_alike(name_it_leads_to(a), name_it_leads_to(b));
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

// Each old file is kept under a second name before any new file takes its
// place, so that a failure (or a signal) at any rename puts every old file
// back: the outputs are replaced all together or not at all.
bool commit_pending_outputs(output_failure& failure)
{
    failure = output_failure{};
    bool written = true;
    for (pending_output& out : outputs) {
        if (out.in_use && out.stream)
            written = close_output(out, failure) && written;
    }
    if (!written) {
        discard_pending_outputs();
        return false;
    }
    set_outputs_being_replaced(true);
    for (pending_output& out : outputs) {
        if (out.in_use && out.temporary[0] != '\0' && !keep_old_file(out)) {
            failure.reason = errno;
            failure.path = out.target;
            put_old_files_back(failure);
            discard_pending_outputs();
            return false;
        }
    }
    int number = 0;
    for (pending_output& out : outputs) {
        if (!out.in_use || out.temporary[0] == '\0')
            continue;
        register_files(out, true);
        errno = 0;
        if (!replaced_by_temporary(out, number++)) {
            failure.reason = errno;
            failure.path = out.target;
            put_old_files_back(failure);
            discard_pending_outputs();
            return false;
        }
        out.in_place = true;
        out.temporary[0] = '\0';
        register_files(out, true);
    }
    // From here on an end keeps the new files.
    set_outputs_being_replaced(false);
    for (pending_output& out : outputs) {
        if (out.kept[0] != '\0')
            remove_name(out.kept);
        out.kept[0] = '\0';
        out.in_place = false;
    }
    discard_pending_outputs();
    return true;
}

void discard_pending_outputs()
{
    for (pending_output& out : outputs) {
        if (!out.in_use)
            continue;
        out.stream.reset(); // what is still buffered is dropped
        out.in_use = false;
    }
    // The descriptors closed and the temporary files removed by their fixed
    // names, as nothing may be allocated here.
    undo_output_files();
    for (pending_output& out : outputs) {
        out.temporary[0] = '\0';
        out.kept[0] = '\0';
        out.in_place = false;
    }
}
