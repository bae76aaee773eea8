#include "engine/mapped_file.h"

#ifdef __linux__
#include <csetjmp>
#include <csignal>
#include <mutex>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>

bool mapped_bytes_within(const file_mapping& mapping, std::uint64_t offset, std::size_t length)
{
    const std::size_t size = mapping.get_deleter().size;
    return mapping && offset <= size && length <= size - offset;
}

#ifdef __linux__

namespace {

// Where a read of the mapping on this thread goes on after a SIGBUS; nullptr
// while this thread reads no mapping. Initial-exec: read in the handler.
thread_local sigjmp_buf* mapped_read_recovery __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction action_before; // SIGBUS's action before the first mapping
std::once_flag handler_set;

extern "C" void recover_from_bus_error(int signal_number, siginfo_t* info, void* context)
{
    sigjmp_buf* const recovery = mapped_read_recovery;
    // A fault of this thread's read of a mapping (raised by the system, not
    // sent by a process): that read fails.
    if (recovery != nullptr && info != nullptr && info->si_code > 0)
        siglongjmp(*recovery, 1);
    // Any other: the action before takes it.
    if ((action_before.sa_flags & SA_SIGINFO) != 0) {
        action_before.sa_sigaction(signal_number, info, context);
        return;
    }
    if (action_before.sa_handler != SIG_DFL && action_before.sa_handler != SIG_IGN) {
        action_before.sa_handler(signal_number);
        return;
    }
    // The default action: set again, it ends the process when the faulting
    // access is made again on return, or when the signal sent is raised again.
    ::sigaction(SIGBUS, &action_before, nullptr);
    if (info == nullptr || info->si_code <= 0)
        ::raise(signal_number);
}

void set_bus_error_handler()
{
    struct sigaction recovering {};
    recovering.sa_sigaction = recover_from_bus_error;
    recovering.sa_flags = SA_SIGINFO;
    sigemptyset(&recovering.sa_mask);
    ::sigaction(SIGBUS, &recovering, &action_before);
}

} // namespace

void mapping_closer::operator()(const char* bytes) const
{
    ::munmap(const_cast<char*>(bytes), size);
}

file_mapping map_file(std::FILE* file, std::uint64_t size)
{
    if (size == 0 || size > SIZE_MAX)
        return file_mapping(nullptr, mapping_closer{});
    std::call_once(handler_set, set_bus_error_handler);
    const std::size_t length = static_cast<std::size_t>(size);
    void* const bytes = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fileno(file), 0);
    if (bytes == MAP_FAILED)
        return file_mapping(nullptr, mapping_closer{});
    return file_mapping(static_cast<const char*>(bytes), mapping_closer{length});
}

bool read_mapped(const file_mapping& mapping, const std::function<void()>& read)
{
    if (!mapping) {
        read();
        return true;
    }
    sigjmp_buf recovery;
    if (sigsetjmp(recovery, 1) != 0) {
        mapped_read_recovery = nullptr;
        return false;
    }
    mapped_read_recovery = &recovery;
    try {
        read();
    } catch (...) {
        mapped_read_recovery = nullptr;
        throw;
    }
    mapped_read_recovery = nullptr;
    return true;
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

bool read_mapped(const file_mapping&, const std::function<void()>& read)
{
    read();
    return true;
}

std::uint64_t let_go_of_mapped_pages(const file_mapping&, std::uint64_t from, std::uint64_t)
{
    return from;
}

#endif
