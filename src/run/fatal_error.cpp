/*
 * Ends the process after a fault, or with a given status. Each fatal path discards the pending
 * output before it reports, then reaches end_process, where an installed hook runs ahead of
 * std::exit.
 */
#include "run/fatal_error.h"

#include "run/output_file.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace {

process_end_hook installed_end = nullptr;

} // namespace

void set_process_end_hook(process_end_hook hook)
{
    installed_end = hook;
}

void end_process(int status)
{
    if (installed_end != nullptr)
        installed_end(status);
    std::exit(status);
}

void write_errmsg_and_exit(const std::string& message)
{
    discard_pending_output();
    {
        // A failed open leaves the stream failed and these writes do nothing.
        std::ofstream errmsg("errmsg.txt");
        // std::exit does not destroy local objects, so the stream is flushed and its block closed
        // before end_process is called.
        errmsg << message << '\n';
        errmsg.flush();
    }
    end_process(-1);
}

void print_error_and_exit(const std::string& message)
{
    discard_pending_output();
    std::cout << message << '\n';
    std::cout.flush();
    end_process(-1);
}

void show_and_write_errmsg_and_exit(const std::string& message)
{
    std::cout << message;
    std::cout.flush();
    write_errmsg_and_exit(message);
}

void exit_out_of_memory()
{
    discard_pending_output();
    // A fixed text, so no string has to be built when memory has run out.
    std::cout << "Not enought memory\n";
    std::cout.flush();
    end_process(-1);
}
