#include "run/fatal_error.h"

#include "run/output_file.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

void write_errmsg_and_exit(const std::string& message)
{
    discard_pending_output();
    {
        // A failed open leaves the stream failed and these writes do nothing.
        std::ofstream errmsg("errmsg.txt");
        errmsg << message << '\n';
        errmsg.flush();
    }
    std::exit(-1);
}

void print_error_and_exit(const std::string& message)
{
    discard_pending_output();
    std::cout << message << '\n';
    std::cout.flush();
    std::exit(-1);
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
    std::cout << "Not enought memory\n";
    std::cout.flush();
    std::exit(-1);
}
