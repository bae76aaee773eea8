#include "common/process_end.h"

#include <atomic>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <csignal>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Read by the signal handler: a pointer stored and loaded in one step.
std::atomic<const char*> removed_at_signal{nullptr};

#ifdef _WIN32

// Runs on a thread of its own, while the run goes on. The handlers after it
// (the system's) end the process as before.
BOOL WINAPI end_at_console_event(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        const char* const path = removed_at_signal.load();
        if (path != nullptr)
            DeleteFileA(path);
    }
    return FALSE;
}

void watch_signals()
{
    SetConsoleCtrlHandler(end_at_console_event, TRUE);
}

void turn_off_suspend() {}

#else

const int end_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct termios saved_terminal;
volatile std::sig_atomic_t terminal_changed = 0;

extern "C" void end_at_signal(int signal_number)
{
    const char* const path = removed_at_signal.load();
    if (path != nullptr)
        ::unlink(path);
    restore_terminal();
    // Blocked while the handler runs, the signal raised again arrives with
    // its default action as soon as the handler returns.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void watch_signals()
{
    struct sigaction action = {};
    action.sa_handler = end_at_signal;
    sigemptyset(&action.sa_mask);
    for (const int s : end_signals)
        sigaddset(&action.sa_mask, s); // one end at a time
    for (const int s : end_signals) {
        struct sigaction before = {};
        if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(s, &action, nullptr);
    }
}

// Only the foreground process may change the terminal without being stopped.
void turn_off_suspend()
{
    if (!::isatty(0) || ::tcgetpgrp(0) != ::getpgrp())
        return;
    struct termios settings;
    if (::tcgetattr(0, &settings) != 0)
        return;
    saved_terminal = settings;
    terminal_changed = 1; // first: a signal right after the change must undo it
    settings.c_cc[VSUSP] = _POSIX_VDISABLE;
    if (::tcsetattr(0, TCSANOW, &settings) != 0)
        terminal_changed = 0;
}

#endif

} // namespace

void watch_process_end()
{
    watch_signals();
    turn_off_suspend();
}

void set_file_removed_at_signal(const char* path)
{
    removed_at_signal.store(path);
}

void restore_terminal()
{
#ifndef _WIN32
    if (terminal_changed == 0)
        return;
    terminal_changed = 0;
    // With SIGTTOU blocked, a process moved to the background since start-up
    // restores the settings instead of being stopped.
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &blocked, &before);
    ::tcsetattr(0, TCSANOW, &saved_terminal);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
#endif
}
