// Runs one command and prints on one line its wall time in seconds, its peak
// resident memory in bytes, its exit status, its CPU time in seconds (user
// plus system, the command's own and that of the children it waited for) and
// the system part of that CPU time (where stalls in the kernel show).
// The command's standard input is inherited and its standard output goes to
// /dev/null.
//
//   bandcount_measure COMMAND [ARGUMENT...]
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bandcount_measure COMMAND [ARGUMENT...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("bandcount_measure: fork");
        return 2;
    }
    if (child == 0) {
        const int null_output = open("/dev/null", O_WRONLY);
        if (null_output >= 0)
            dup2(null_output, 1);
        execvp(argv[1], argv + 1);
        std::perror("bandcount_measure: exec");
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("bandcount_measure: wait");
        return 2;
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double system = seconds(usage.ru_stime);
    const double cpu = seconds(usage.ru_utime) + system;
    // ru_maxrss is in KiB on Linux.
    std::printf("%.6f %lld %d %.6f %.6f\n", wall.count(), static_cast<long long>(usage.ru_maxrss) * 1024,
                exit_status, cpu, system);
    return 0;
}
