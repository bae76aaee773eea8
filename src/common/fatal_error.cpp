#include "common/fatal_error.h"

#include "common/console_output.h"
#include "common/platform.h"
#include "common/process_end.h"
#include "common/test_seams.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>

namespace {

process_end_hook installed_end = nullptr;

// The files the run reads, which a fault's report never replaces.
struct file_read {
    const char* role;
    std::string path;
};
file_read files_read[] = {{"data", ""}, {"loci", ""}};

bool is_out_of_memory(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::length_error&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A last resort: every exception is meant to be caught on the main thread
// before it gets here.
[[noreturn]] void end_at_terminate()
{
    const std::exception_ptr failure = std::current_exception();
    if (failure && is_out_of_memory(failure))
        exit_out_of_memory();
    undo_output_files();
    restore_terminal();
    std::abort();
}

} // namespace

void prepare_process_end()
{
    watch_process_end();
    std::set_terminate(end_at_terminate);
}

void set_process_end_hook(process_end_hook hook)
{
    installed_end = hook;
}

void end_process(int status)
{
    undo_output_files();
    restore_terminal();
    if (installed_end != nullptr)
        installed_end(status);
    std::exit(status);
}

namespace {

// console_line_ended: whether the console's last line is ended, so that a
// line of this on standard error starts on a line of its own.
[[noreturn]] void write_errmsg_file_and_exit(const std::string& message, bool console_line_ended)
{
    undo_output_files();
    for (const auto& read : files_read) {
        if (!read.path.empty() && same_existing_file("errmsg.txt", read.path)) {
            print_fault_detail(std::string("errmsg.txt is the ") + read.role + " file: the message is not written there",
                               console_line_ended);
            end_process(-1);
        }
    }
    {
        // A failed open leaves the stream failed and these writes do nothing.
        std::ofstream errmsg("errmsg.txt");
        const bool opened = errmsg.is_open();
        errno = 0;
        errmsg << message << '\n';
        errmsg.flush();
        if (opened && !errmsg)
            print_fault_detail("errmsg.txt: " + system_reason(errno), console_line_ended);
    }
    end_process(-1);
}

} // namespace

void set_files_read(const std::string& data_path, const std::string& loci_path)
{
    files_read[0].path = data_path;
    files_read[1].path = loci_path;
}

void write_errmsg_and_exit(const std::string& message)
{
    write_errmsg_file_and_exit(message, true);
}

void print_error_and_exit(const std::string& message, const std::string& detail)
{
    undo_output_files();
    std::cout << message << '\n';
    std::cout.flush();
    print_fault_detail(detail, true);
    end_process(-1);
}

void print_fault_detail(const std::string& detail, bool message_ended_line)
{
    if (detail.empty())
        return;
    std::cout.flush();
    // The message and its detail on one screen, or both on standard error.
    const bool together = console_on_standard_error() || (stream_is_terminal(1) && stream_is_terminal(2));
    const bool own_line = !message_ended_line && together;
    std::cerr << (own_line ? "\nbandcount: " : "bandcount: ") << detail << '\n';
    std::cerr.flush();
}

void show_and_write_errmsg_and_exit(const std::string& message, const std::string& detail)
{
    std::cout << message;
    print_fault_detail(detail, false);
    write_errmsg_file_and_exit(message, !detail.empty());
}

void exit_out_of_memory()
{
    undo_output_files();
    std::cout << "Not enought memory\n";
    std::cout.flush();
    end_process(-1);
}
