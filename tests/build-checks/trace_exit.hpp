// Runs a program to its exit under ptrace and looks at it there, stopped,
// while /proc still shows its memory as it was. Shared by the benchmark,
// for peak memory, and the RELRO check.
//
// Only C headers, so that it builds against a bare C library too.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tentest
{

// Runs argv[0] with descriptors 0-2 on `devnull` and calls at_exit(pid) when
// it stops at its exit. Returns its last wait status, or -1 when fork fails.
template <typename AtExit> int trace_to_exit(char *const argv[], int devnull, AtExit at_exit)
{
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        for (int fd = 0; fd < 3; ++fd)
            dup2(devnull, fd);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(argv[0], argv, environ); // stops, traced, once it has exec'd
        _exit(127);
    }
    int status = 0;
    bool exec_stop = true;
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
        int pass = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            at_exit(pid);
        } else if (exec_stop && WSTOPSIG(status) == SIGTRAP) {
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
            exec_stop = false;
        } else {
            pass = WSTOPSIG(status); // the program's own signal, handed on
        }
        ptrace(PTRACE_CONT, pid, nullptr, pass);
    }
    return status;
}

} // namespace tentest
