// Times whole processes, from spawn to exit: ten side by side with reference
// programs, alternating them round by round so that they share the machine's
// passing states alike, each round in an order of its own (shuffled, from a
// fixed seed) so that no program always follows the same one: what ran just
// before, a heavy /bin/echo or a tiny program, moves a start by tens of
// per cent. It also counts each program's page faults a run, which wait4
// reports for the child alone, and which a layout of fewer pages cuts.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "trace_exit.hpp"

namespace
{

struct Program {
    std::string label;
    std::vector<std::string> argv;
    std::vector<double> micros;
    long faults = 0; // over the timed runs
    long peak_rss_kb = -1;

    std::vector<char *> c_argv()
    {
        std::vector<char *> v;
        for (auto &a : argv)
            v.push_back(a.data());
        v.push_back(nullptr);
        return v;
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs the program once with all three standard descriptors on /dev/null.
bool run_once(Program &p, int devnull)
{
    std::vector<char *> argv = p.c_argv();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd)
        posix_spawn_file_actions_adddup2(&actions, devnull, fd);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        std::fprintf(stderr, "ten-bench: cannot run %s: %s\n", argv[0], std::strerror(err));
        return false;
    }
    int status = 0;
    struct rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("ten-bench: wait4");
        return false;
    }
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ten-bench: %s failed (wait status %d)\n", argv[0], status);
        return false;
    }
    p.micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    p.faults += usage.ru_minflt + usage.ru_majflt;
    return true;
}

long vm_hwm_kb(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    std::fclose(f);
    return kb;
}

// The peak resident memory of the program's own image, read as it exits,
// stopped under ptrace. wait4's ru_maxrss would not do: it also counts the
// memory of the spawning process, whose image the child had until exec.
// -1 where ptrace is not allowed.
long peak_rss_kb(Program &p, int devnull)
{
    std::vector<char *> argv = p.c_argv();
    long kb = -1;
    tentest::trace_to_exit(argv.data(), devnull, [&](pid_t pid) { kb = vm_hwm_kb(pid); });
    return kb;
}

int usage()
{
    std::fprintf(stderr, "usage: ten-bench [--rounds N] [ten...]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    long rounds = 2000;
    // The programs timed as ten: the one built here, or those given, such
    // as today's release beside a change to it, in the same run.
    std::vector<std::string> tens;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            char *end = nullptr;
            rounds = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || rounds < 1)
                return usage();
        } else if (argv[i][0] == '-') {
            return usage();
        } else {
            tens.emplace_back(argv[i]);
        }
    }
    if (tens.empty())
        tens.emplace_back(TEN_PATH);

    std::vector<Program> programs;
    for (size_t i = 0; i < tens.size(); ++i)
        programs.push_back(
            {tens.size() == 1 ? "ten" : "ten " + std::to_string(i + 1), {tens[i]}, {}, {}});
    programs.push_back({"empty main", {TEN_EMPTY_PATH}, {}, {}});
#ifdef TEN_BARE_PATH
    const size_t bare = programs.size();
    programs.push_back({"bare write+exit", {TEN_BARE_PATH}, {}, {}});
#endif
    programs.push_back({"/bin/true", {"/bin/true"}, {}, {}});
    programs.push_back({"/bin/echo 10", {"/bin/echo", "10"}, {}, {}});

    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0) {
        std::perror("ten-bench: /dev/null");
        return 1;
    }
    // One untimed run each, so that no program pays for a cold page cache,
    // and one under ptrace for its peak memory.
    for (auto &p : programs) {
        if (!run_once(p, devnull))
            return 1;
        p.micros.clear();
        p.faults = 0;
        p.peak_rss_kb = peak_rss_kb(p, devnull);
    }
    std::vector<size_t> order(programs.size());
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 shuffle(10);
    for (long r = 0; r < rounds; ++r) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const size_t i : order)
            if (!run_once(programs[i], devnull))
                return 1;
    }

    const double ten_median = median(programs[0].micros);
    for (size_t i = 0; i < tens.size(); ++i)
        std::printf("%s: %s\n", programs[i].label.c_str(), tens[i].c_str());
    std::printf("%ld rounds, each program once a round, spawn to exit\n\n", rounds);
    std::printf("| %-16s | %10s | %12s | %11s | %12s |\n", "program", "median us", "peak RSS KB",
                "page faults", "time vs ten");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(18, '-').c_str(), std::string(12, '-').c_str(),
                std::string(14, '-').c_str(), std::string(13, '-').c_str(),
                std::string(14, '-').c_str());
    for (auto &p : programs) {
        const double m = median(p.micros);
        const std::string rss = p.peak_rss_kb < 0 ? "n/a" : std::to_string(p.peak_rss_kb);
        std::printf("| %-16s | %10.1f | %12s | %11.1f | %11.2fx |\n", p.label.c_str(), m,
                    rss.c_str(), static_cast<double>(p.faults) / static_cast<double>(rounds),
                    m / ten_median);
    }
#ifdef TEN_BARE_PATH
    // The gap to the exec floor, the figure that start-up work is judged by.
    std::printf("\n");
    for (size_t i = 0; i < tens.size(); ++i)
        std::printf("%s: %.2fx the exec floor (bare write+exit)\n", programs[i].label.c_str(),
                    median(programs[i].micros) / median(programs[bare].micros));
#endif
    return 0;
}
