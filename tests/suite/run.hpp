// Runs ten as a child process under exact conditions and reports what it saw.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tentest
{

// What one of the child's file descriptors 0, 1 and 2 is connected to.
enum class Endpoint {
    Closed,     // not open at all
    Pipe,       // a pipe; as input, its write end stays open, holding `input`
    File,       // a regular file; as input, holding `input`
    Socket,     // one end of a Unix stream socket pair
    Terminal,   // a pseudo-terminal in raw mode, so that what is read is what was written
    ReadOnly,   // a regular file opened for reading only
    Full,       // /dev/full
    BrokenPipe, // a pipe whose read end is already closed
};

struct Setup {
    std::vector<std::string> argv{"ten"};                // may be empty
    std::optional<std::vector<std::string>> environment; // unset: the test's own
    Endpoint in = Endpoint::File;
    Endpoint out = Endpoint::Pipe;
    Endpoint err = Endpoint::Pipe;
    std::string input; // what descriptor 0 holds
    bool ignore_sigpipe = false;
    bool ignore_sigxfsz = false;
    bool no_file_size = false; // RLIMIT_FSIZE 0, as after `ulimit -f 0`
};

struct Outcome {
    std::string out;        // the bytes written to descriptor 1, where they can be read back
    std::string err;        // the same for descriptor 2
    int status = -1;        // exit status, or -1 when it did not exit
    int signal = 0;         // the signal that ended it, or 0
    bool timed_out = false; // still running after the time limit, and killed
    std::string unread;     // what descriptor 0 still held unread afterwards

    bool operator==(const Outcome &other) const;
};

// How a successful run ends, leaving `unread` in its input.
Outcome success(std::string unread = "");
// How a run ends that cannot write its line.
Outcome write_error(const std::string &reason);

void PrintTo(const Outcome &outcome, std::ostream *os);

// The ten under test: $TEN_EXE if set, else the one this build made.
std::string ten_path();

// The qemu-user command that ten runs under: $TEN_EMULATOR split at spaces
// (e.g. "qemu-aarch64"), or empty to run ten directly.
std::vector<std::string> emulator();

// Runs ten under `setup`; kills it and says so if it has not ended within a few seconds.
Outcome run(const Setup &setup);

} // namespace tentest
