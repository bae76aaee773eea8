#include "common/console_output.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

int standard_output = 1;

} // namespace

void send_console_to_standard_error()
{
    if (standard_output != 1)
        return;
    std::cout.flush();
    std::fflush(stdout);
    // With standard error closed the console text has nowhere to go: it goes
    // to the null device rather than into the band counts.
#ifdef _WIN32
    const int copy = _dup(1);
    if (copy < 0)
        return;
    const bool console_closed = _get_osfhandle(2) == -1;
    const int console = console_closed ? _open("NUL", _O_WRONLY) : 2;
    if (console < 0 || _dup2(console, 1) != 0) {
        _close(copy);
        return;
    }
    if (console_closed)
        _close(console);
#else
    const int copy = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        return;
    const bool console_closed = ::fcntl(2, F_GETFD) < 0;
    const int console = console_closed ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : 2;
    if (console < 0 || ::dup2(console, 1) < 0) {
        ::close(copy);
        return;
    }
    if (console_closed && console != 2)
        ::close(console);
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

int counts_descriptor()
{
    return standard_output;
}
