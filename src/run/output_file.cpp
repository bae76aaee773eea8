#include "run/output_file.h"

#include "common/platform.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const output_name = "infile";

// The temporary file's name while it exists. A fixed array, so that a signal
// handler can remove the file without touching the heap.
char pending_name[64] = {};

std::ofstream pending_stream;
bool pending_open = false;
char stream_buffer[1 << 20];

extern "C" void remove_pending_and_reraise(int signal_number)
{
    if (pending_name[0] != '\0')
        std::remove(pending_name);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void watch_interrupts()
{
    std::signal(SIGINT, remove_pending_and_reraise);
    std::signal(SIGTERM, remove_pending_and_reraise);
}

bool output_is_writable()
{
    if (path_is_directory(output_name))
        return false;
    if (!path_exists(output_name))
        return true;
    // Opening for update neither creates nor empties the file.
    std::FILE* existing = std::fopen(output_name, "r+b");
    if (existing == nullptr)
        return false;
    std::fclose(existing);
    return true;
}

bool create_temporary()
{
    const unsigned long pid = process_number();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[sizeof pending_name];
        std::snprintf(name, sizeof name, "infile.%lu-%u.tmp", pid, attempt);
        if (create_file_exclusively(name)) {
            std::memcpy(pending_name, name, sizeof name);
            return true;
        }
        if (path_exists(name))
            continue; // taken by someone else: try the next name
        return false;
    }
    return false;
}

} // namespace

std::ostream* open_pending_output(const std::string&)
{
    std::ofstream& out = pending_stream;
    if (!output_is_writable())
        return nullptr;
    watch_interrupts();
    if (!create_temporary())
        return nullptr;
    out.rdbuf()->pubsetbuf(stream_buffer, sizeof stream_buffer);
    // Opened for update, not truncated: the file was just created empty, and
    // ext4 writes a file that was truncated to nothing out to the disk when it
    // is closed, which for a large output takes milliseconds.
    out.open(pending_name, std::ios::in | std::ios::out);
    if (!out.is_open()) {
        discard_pending_output();
        return nullptr;
    }
    pending_open = true;
    return &out;
}

bool commit_pending_output()
{
    std::ofstream& out = pending_stream;
    out.close();
    pending_open = false;
    if (out.fail() || !replace_file(pending_name, output_name)) {
        discard_pending_output();
        return false;
    }
    pending_name[0] = '\0';
    return true;
}

void discard_pending_output()
{
    if (pending_open) {
        pending_stream.close();
        pending_open = false;
    }
    if (pending_name[0] != '\0') {
        remove_file(pending_name);
        pending_name[0] = '\0';
    }
}
