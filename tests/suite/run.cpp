/*
 * Starts a program with its argument vector, environment, signal settings and descriptors 0-2 set
 * up exactly, then gathers what it wrote, what it left unread and how it ended. Each descriptor
 * goes through a Channel that connect() builds before the fork; the child keeps one side and the
 * parent observes from the other. Data from pipes, sockets and terminals is drained while the
 * child runs, while files are read back after its end. Setup errors become exceptions, and Fd
 * objects close the parent's descriptors on every way out. The order matters: the parent must drop
 * its copies of the child's ends before it waits for data or end of file.
 */
#include "run.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace tentest
{
namespace
{

// Counted from the moment exec has succeeded, so time spent on setup does not use it up.
constexpr auto kTimeLimit = std::chrono::seconds(5);

// Reads errno, so it must be called before anything else can change it.
[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Sole owner of a descriptor, with -1 for none. Moving out leaves -1 behind, so no descriptor is
// closed twice.
class Fd
{
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd &operator=(Fd &&other) noexcept
    {
        // Emptying the source first makes a self-move harmless: with 12 in both, fd_ is already -1
        // when reset(12) runs, so nothing is closed and 12 is put back.
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// Every descriptor made here sits above 0-2 and is close-on-exec, so that
// in the child it can neither collide with the standard ones nor leak past exec.
Fd high(int fd, const char *what)
{
    if (fd < 0)
        fail(what);
    // Takes the lowest free number from 10 up, so a pipe end that arrived as 3 becomes 10 or more.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    if (moved < 0)
        fail("fcntl");
    return Fd(moved);
}

// The copy shares one open file description with the original, including its file offset and
// O_NONBLOCK flag. That sharing lets run() see how far the child has read in a File input.
Fd duplicate(const Fd &fd)
{
    return high(dup(fd.get()), "dup");
}

void write_all(int fd, const std::string &data)
{
    // A write may take only part of the data, so each pass goes on from what is done. On a pipe,
    // socket or terminal nobody is reading yet, so the data must fit in the kernel's buffer or
    // this blocks.
    for (size_t done = 0; done < data.size();) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0)
            fail("write");
        done += static_cast<size_t>(n);
    }
}

// Reads what is there without waiting; false once the far end is gone.
bool read_available(int fd, std::string &into)
{
    // The descriptor must be non-blocking already; otherwise the read after the last byte would
    // wait instead of giving EAGAIN.
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            into.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        else
            return false; // end of file, or EIO from a terminal whose other side is closed
    }
}

void set_nonblocking(int fd)
{
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) < 0)
        fail("fcntl");
}

// An anonymous regular file holding `contents`, with a name while `name` is given.
Fd temp_file(const std::string &contents, std::string *name = nullptr)
{
    const char *dir = std::getenv("TMPDIR");
    // mkstemp replaces the X's in this very string, so path holds the real name afterwards.
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/ten-test-XXXXXX";
    Fd fd = high(mkstemp(path.data()), "mkstemp");
    write_all(fd.get(), contents);
    // Writing left the offset at the end; without the rewind the child would find an empty input.
    if (lseek(fd.get(), 0, SEEK_SET) < 0)
        fail("lseek");
    // A caller that asks for the name has to unlink the file itself. Otherwise the name goes now,
    // and the file lives until its last descriptor is closed.
    if (name)
        *name = path;
    else
        unlink(path.c_str());
    return fd;
}

// One of the child's standard descriptors and this side's view of it.
struct Channel {
    Endpoint kind = Endpoint::Closed;
    Fd child; // becomes the child's descriptor
    Fd ours;  // output: where the child's bytes arrive; input: the child's own, to see what is left
    Fd held;  // input: the far end, held open so that the child would wait if it read

    // Connects a two-ended channel: `near` is the end the child uses, `far` the other.
    // As input, the far end holds `contents` and stays open; as output, it collects.
    void wire(Fd near, Fd far, bool input, const std::string &contents)
    {
        if (input) {
            write_all(far.get(), contents);
            // A duplicate, because run() closes child after the fork but still needs this end to
            // read what was left over.
            child = duplicate(near);
            ours = std::move(near);
            held = std::move(far);
        } else {
            // Moved, not duplicated: if this process kept a copy of the writing end, the
            // collecting end would never report end of file.
            child = std::move(near);
            ours = std::move(far);
        }
    }
};

Channel connect(Endpoint kind, bool input, const std::string &contents)
{
    Channel ch;
    ch.kind = kind;
    switch (kind) {
    case Endpoint::Closed:
        break;
    case Endpoint::Pipe:
    case Endpoint::BrokenPipe: {
        int p[2];
        if (pipe2(p, O_CLOEXEC) < 0)
            fail("pipe");
        Fd reader = high(p[0], "pipe"), writer = high(p[1], "pipe");
        // The reader is closed on leaving this block, before the child exists, so a write by the
        // child meets a pipe without readers from the start.
        if (kind == Endpoint::BrokenPipe)
            ch.child = std::move(writer);
        else if (input)
            ch.wire(std::move(reader), std::move(writer), input, contents);
        else
            ch.wire(std::move(writer), std::move(reader), input, contents);
        break;
    }
    case Endpoint::Socket: {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0)
            fail("socketpair");
        ch.wire(high(sv[0], "socketpair"), high(sv[1], "socketpair"), input, contents);
        break;
    }
    case Endpoint::Terminal: {
        // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal.
        Fd master = high(posix_openpt(O_RDWR | O_NOCTTY), "posix_openpt");
        if (grantpt(master.get()) < 0 || unlockpt(master.get()) < 0)
            fail("unlockpt");
        Fd slave = high(open(ptsname(master.get()), O_RDWR | O_NOCTTY), "open pty");
        termios raw{};
        if (tcgetattr(slave.get(), &raw) < 0)
            fail("tcgetattr");
        // Has to come before wire() writes any input. With usual terminal output processing,
        // "10\n" would arrive as "10\r\n".
        cfmakeraw(&raw);
        if (tcsetattr(slave.get(), TCSANOW, &raw) < 0)
            fail("tcsetattr");
        ch.wire(std::move(slave), std::move(master), input, contents);
        break;
    }
    case Endpoint::File:
        ch.ours = temp_file(contents);
        ch.child = duplicate(ch.ours);
        break;
    case Endpoint::ReadOnly: {
        std::string name;
        ch.ours = temp_file(contents, &name);
        // Opened anew by name, since a duplicate of ours would still be writable. The name can go
        // once this open is done.
        ch.child = high(open(name.c_str(), O_RDONLY), "open");
        unlink(name.c_str());
        break;
    }
    case Endpoint::Full:
        ch.child = high(open("/dev/full", O_WRONLY), "open /dev/full");
        break;
    }
    return ch;
}

// The kinds whose bytes pass through a kernel buffer and must be drained while the child runs. The
// rest are read back as files or have nothing to collect.
bool streams(Endpoint kind)
{
    return kind == Endpoint::Pipe || kind == Endpoint::Socket || kind == Endpoint::Terminal;
}

std::string read_file_from(int fd, off_t offset)
{
    std::string data;
    char buf[4096];
    for (;;) {
        // pread leaves the descriptor's own offset alone, so looking at a file does not disturb
        // the position shared with the child.
        ssize_t n = pread(fd, buf, sizeof buf, offset);
        if (n < 0)
            fail("pread");
        if (n == 0)
            return data;
        data.append(buf, static_cast<size_t>(n));
        offset += n;
    }
}

// The pointers lead into `strings`, which must outlive them and stay unchanged. An empty vector
// gives just the terminating null.
std::vector<char *> c_strings(std::vector<std::string> &strings)
{
    std::vector<char *> v;
    for (auto &s : strings)
        v.push_back(s.data());
    v.push_back(nullptr);
    return v;
}

// Where execve finds `command`, as a shell would: as it stands if it names a
// directory, else the first executable of that name on $PATH.
std::string find_program(const std::string &command)
{
    if (command.find('/') != std::string::npos)
        return command;
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry in the list, as in "/a::/b", means the current directory.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + command;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return command;
}

// The program to execute and its argument vector: ten's own, or the
// emulator's, which hands ten `argv` exactly (qemu-user's -0 sets its argv[0];
// an empty vector reaches ten as one empty string, as Linux makes it natively).
std::pair<std::string, std::vector<std::string>> command_line(const std::string &path,
                                                              const std::vector<std::string> &argv)
{
    std::vector<std::string> words = emulator();
    if (words.empty())
        return {path, argv};
    std::string program = find_program(words[0]);
    // With the emulator "qemu-aarch64", argv {"ten", "x"} and path "/b/ten", the words become:
    // qemu-aarch64 -0 ten /b/ten x.
    words.insert(words.end(), {"-0", argv.empty() ? "" : argv[0], path});
    if (!argv.empty())
        words.insert(words.end(), argv.begin() + 1, argv.end());
    return {program, words};
}

std::string quoted(const std::string &s)
{
    static const char hex[] = "0123456789abcdef";
    std::string q = "\"";
    for (char ch : s) {
        // As a signed char, a byte from 0x80 up would be negative and index outside hex. Byte 0x1b
        // comes out as \x1b, from hex[1] and hex[11].
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n')
            q += "\\n";
        else if (c == '\r')
            q += "\\r";
        else if (c == '"' || c == '\\')
            q += {'\\', static_cast<char>(c)};
        else if (c < 0x20 || c >= 0x7f)
            q += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        else
            q += static_cast<char>(c);
    }
    return q + "\"";
}

} // namespace

// Compares every field; one added to Outcome has to be added here too, or a difference in it goes
// unnoticed.
bool Outcome::operator==(const Outcome &o) const
{
    return out == o.out && err == o.err && status == o.status && signal == o.signal &&
           timed_out == o.timed_out && unread == o.unread;
}

// Fields not set here keep their defaults, so a successful run must also leave standard error
// empty.
Outcome success(std::string unread)
{
    Outcome o;
    o.out = "10\n";
    o.status = 0;
    o.unread = std::move(unread);
    return o;
}

Outcome write_error(const std::string &reason)
{
    Outcome o;
    o.err = "ten: write error: " + reason + "\n";
    o.status = 1;
    return o;
}

void PrintTo(const Outcome &o, std::ostream *os)
{
    if (o.timed_out)
        *os << "still running after the time limit; ";
    if (o.signal)
        *os << "ended by signal " << o.signal << " (" << strsignal(o.signal) << ")";
    else
        *os << "exit status " << o.status;
    *os << "; stdout " << quoted(o.out) << "; stderr " << quoted(o.err);
    if (!o.unread.empty())
        *os << "; input left unread " << quoted(o.unread);
}

std::string ten_path()
{
    // An empty variable counts as unset.
    const char *path = std::getenv("TEN_EXE");
    return path && *path ? path : TEN_PATH;
}

std::vector<std::string> emulator()
{
    std::vector<std::string> words;
    const char *command = std::getenv("TEN_EMULATOR");
    std::istringstream in(command ? command : "");
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

Outcome run(const Setup &setup)
{
    const std::string path = ten_path();
    auto [program, argv_strings] = command_line(path, setup.argv);
    Channel ch[3] = {connect(setup.in, true, setup.input), connect(setup.out, false, ""),
                     connect(setup.err, false, "")};

    // The vectors are built before the fork because the child may not allocate memory; they point
    // into argv_strings and env_strings, which live until run() returns.
    std::vector<char *> argv = c_strings(argv_strings);
    std::vector<std::string> env_strings = setup.environment.value_or(std::vector<std::string>{});
    std::vector<char *> envp = c_strings(env_strings);
    // An environment that is set but empty gives the child no variables at all, unlike an unset
    // one, which passes on this process's own.
    char *const *env = setup.environment ? envp.data() : environ;

    int report[2]; // carries errno from a failed exec
    if (pipe2(report, O_CLOEXEC) < 0)
        fail("pipe");
    Fd report_r = high(report[0], "pipe"), report_w = high(report[1], "pipe");

    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        sigset_t none;
        // The signal mask and ignored signals survive exec, so both are set explicitly; otherwise
        // the child would inherit whatever the test runner had.
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction sa = {};
        sa.sa_handler = setup.ignore_sigpipe ? SIG_IGN : SIG_DFL;
        sigaction(SIGPIPE, &sa, nullptr);
        sa.sa_handler = setup.ignore_sigxfsz ? SIG_IGN : SIG_DFL;
        sigaction(SIGXFSZ, &sa, nullptr);
        if (setup.no_file_size) {
            const rlimit none{0, 0};
            setrlimit(RLIMIT_FSIZE, &none);
        }
        for (int fd = 0; fd < 3; ++fd) {
            // dup2 clears close-on-exec on the copy, so 0-2 stay open past exec. The sources all
            // lie at 10 or above, so no pass overwrites one that a later pass needs.
            if (ch[fd].child)
                dup2(ch[fd].child.get(), fd);
            else
                close(fd);
        }
        execve(program.c_str(), argv.data(), env);
        int e = errno;
        (void)!::write(report_w.get(), &e, sizeof e);
        // Unlike exit, this does not flush stdio buffers copied from the parent or run its exit
        // handlers.
        _exit(127);
    }
    for (auto &c : ch)
        c.child.reset();
    // The read below ends only when no writer is left. A successful exec closes the child's copy,
    // giving 0 bytes; a failed one delivers a whole int.
    report_w.reset();
    int exec_errno = 0;
    if (::read(report_r.get(), &exec_errno, sizeof exec_errno) == sizeof exec_errno) {
        waitpid(pid, nullptr, 0);
        // waitpid may have changed errno, which fail() reports.
        errno = exec_errno;
        fail("cannot run " + program);
    }

    Outcome o;
    std::string *collected[3] = {nullptr, &o.out, &o.err};
    std::vector<pollfd> live;
    // Runs parallel to live: entry i of one belongs to entry i of the other, so both are erased
    // together.
    std::vector<std::string *> into;
    for (int fd = 1; fd < 3; ++fd) {
        if (streams(ch[fd].kind)) {
            set_nonblocking(ch[fd].ours.get());
            live.push_back({ch[fd].ours.get(), POLLIN, 0});
            into.push_back(collected[fd]);
        }
    }

    const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
    int wstatus = 0;
    for (;;) {
        for (size_t i = 0; i < live.size();) {
            if (read_available(live[i].fd, *into[i])) {
                ++i;
            } else {
                // An ended channel must go, since poll would keep returning at once for its
                // hang-up. The next entry moves into place i, so i stays.
                live.erase(live.begin() + static_cast<long>(i));
                into.erase(into.begin() + static_cast<long>(i));
            }
        }
        pid_t r = waitpid(pid, &wstatus, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            fail("waitpid");
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child and fills wstatus, so a run that timed out normally shows
            // SIGKILL as its signal too.
            waitpid(pid, &wstatus, 0);
            o.timed_out = true;
            break;
        }
        // poll does not notice the child's exit, so it waits at most 1 ms before waitpid is asked
        // again. With live empty it is just a short sleep.
        poll(live.data(), live.size(), 1);
    }
    // Whatever the child wrote is in the kernel's buffers by now.
    for (size_t i = 0; i < live.size(); ++i)
        read_available(live[i].fd, *into[i]);

    for (int fd = 1; fd < 3; ++fd)
        if (ch[fd].kind == Endpoint::File || ch[fd].kind == Endpoint::ReadOnly)
            *collected[fd] = read_file_from(ch[fd].ours.get(), 0);

    if (ch[0].kind == Endpoint::File || ch[0].kind == Endpoint::ReadOnly) {
        // For File the child's reads moved the shared offset: if it took one byte of "abc", the
        // position is 1 and "bc" is unread.
        o.unread = read_file_from(ch[0].ours.get(), lseek(ch[0].ours.get(), 0, SEEK_CUR));
    } else if (streams(ch[0].kind)) {
        // The held far end is still open, so a blocking read would wait for ever once the input is
        // drained. The flag is shared with the child's descriptor, hence set only after the child
        // has ended.
        set_nonblocking(ch[0].ours.get());
        read_available(ch[0].ours.get(), o.unread);
    }

    if (WIFEXITED(wstatus))
        o.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        o.signal = WTERMSIG(wstatus);
    return o;
}

} // namespace tentest
