#include "common/process_end.h"

#include <atomic>
#include <cstdio>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <io.h>
#else
#include <csignal>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Read by the signal handler: pointers stored and loaded in one step each.
struct output_files {
    std::atomic<int> descriptor{-1};
    std::atomic<const char*> temporary{nullptr};
    std::atomic<const char*> kept{nullptr};
    std::atomic<const char*> target{nullptr};
};

output_files registered[output_slots];
std::atomic<bool> being_replaced{false};

#ifdef _WIN32
void close_output_descriptor(int descriptor)
{
    _close(descriptor);
}

bool rename_over(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_path(const char* path)
{
    DeleteFileA(path);
}
#else
void close_output_descriptor(int descriptor)
{
    ::close(descriptor);
}

bool rename_over(const char* from, const char* to)
{
    return ::rename(from, to) == 0;
}

void remove_path(const char* path)
{
    ::unlink(path);
}
#endif

#ifdef _WIN32

// Runs on a thread of its own, while the run goes on. The handlers after it
// (the system's) end the process as before.
BOOL WINAPI end_at_console_event(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT)
        undo_output_files();
    return FALSE;
}

void watch_signals()
{
    SetConsoleCtrlHandler(end_at_console_event, TRUE);
}

void turn_off_suspend() {}

#else

// Every signal whose default action ends the process. SIGXFSZ stays ignored
// (platform_init), so that a file-size limit fails a write instead; SIGKILL
// cannot be caught.
const int end_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

#ifdef NSIG
constexpr int most_signals = NSIG - 1;
#else
constexpr int most_signals = 64;
#endif

// What each signal did before: restored before the signal is raised again,
// so that it ends the process as it would have (or reaches a handler that
// was there before, such as a sanitizer's).
struct sigaction action_before[most_signals + 1];

struct termios saved_terminal;
volatile std::sig_atomic_t terminal_changed = 0;

bool raised_by_fault(int signal_number, const siginfo_t* info)
{
    const bool fault = signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
                       signal_number == SIGFPE || signal_number == SIGTRAP;
    return fault && info != nullptr && info->si_code > 0;
}

extern "C" void end_at_signal(int signal_number, siginfo_t* info, void*)
{
    undo_output_files();
    restore_terminal();
    if (signal_number > 0 && signal_number <= most_signals)
        ::sigaction(signal_number, &action_before[signal_number], nullptr);
    else
        ::signal(signal_number, SIG_DFL);
    // A fault comes back when the instruction runs again after the return;
    // any other signal, blocked while the handler runs, arrives raised again
    // as soon as it returns.
    if (!raised_by_fault(signal_number, info))
        ::raise(signal_number);
}

// All of them: one end at a time.
void add_end_signals(sigset_t& set)
{
    for (const int s : end_signals)
        sigaddset(&set, s);
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        sigaddset(&set, s);
#endif
}

void watch_signal(int signal_number, const struct sigaction& action)
{
    if (signal_number <= 0 || signal_number > most_signals)
        return;
    struct sigaction current;
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
        return;
    // Watched already (a test or fuzz target runs the tool many times in one
    // process): the action from before the first watch stays the one put
    // back, or the handler would raise the signal into itself for ever.
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == end_at_signal)
        return;
    action_before[signal_number] = current;
    ::sigaction(signal_number, &action, nullptr);
}

void watch_signals()
{
    struct sigaction action = {};
    action.sa_sigaction = end_at_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    add_end_signals(action.sa_mask);
    for (const int s : end_signals)
        watch_signal(s, action);
#ifdef SIGRTMIN
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        watch_signal(s, action);
#endif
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

void set_output_files(std::size_t slot, const char* temporary, const char* kept, const char* target)
{
    if (slot >= output_slots)
        return;
    registered[slot].temporary.store(temporary);
    registered[slot].kept.store(kept);
    registered[slot].target.store(target);
}

void set_output_descriptor(std::size_t slot, int descriptor)
{
    if (slot < output_slots)
        registered[slot].descriptor.store(descriptor);
}

int take_output_descriptor(std::size_t slot)
{
    return slot < output_slots ? registered[slot].descriptor.exchange(-1) : -1;
}

void set_outputs_being_replaced(bool replacing)
{
    being_replaced.store(replacing);
}

void undo_output_files()
{
    const bool replacing = being_replaced.load();
    for (output_files& files : registered) {
        // Closed first: Windows removes a file still open only once it is closed.
        const int descriptor = files.descriptor.exchange(-1);
        if (descriptor >= 0)
            close_output_descriptor(descriptor);
        const char* const temporary = files.temporary.load();
        const char* const kept = files.kept.load();
        const char* const target = files.target.load();
        // Where the new file is not yet in place, the kept name is a second
        // link to the target itself: the rename then does nothing, and the
        // removal after it takes the second name away.
        if (replacing && target != nullptr) {
            if (kept != nullptr)
                rename_over(kept, target);
            else
                remove_path(target);
        }
        if (kept != nullptr)
            remove_path(kept);
        if (temporary != nullptr)
            remove_path(temporary);
        files.temporary.store(nullptr);
        files.kept.store(nullptr);
        files.target.store(nullptr);
    }
    being_replaced.store(false);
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
