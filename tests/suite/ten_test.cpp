// Black-box tests: ten run as a process, under each condition that matters.
#include "run.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tentest
{
namespace
{

struct Case {
    const char *name;
    Setup setup;
    Outcome expected;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

std::string case_name(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

class Ten : public testing::TestWithParam<Case>
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(access(ten_path().c_str(), X_OK), 0) << "no program to test at " << ten_path();
    }
};

TEST_P(Ten, Runs)
{
    EXPECT_EQ(run(GetParam().setup), GetParam().expected);
}

Setup with_argv(std::vector<std::string> argv)
{
    Setup s;
    s.argv = std::move(argv);
    return s;
}

Setup with_environment(std::vector<std::string> environment)
{
    Setup s;
    s.environment = std::move(environment);
    return s;
}

Setup with_input(Endpoint in, std::string input = "")
{
    Setup s;
    s.in = in;
    s.input = std::move(input);
    return s;
}

Setup with_output(Endpoint out, Endpoint err = Endpoint::Pipe, bool ignore_sigpipe = false)
{
    Setup s;
    s.out = out;
    s.err = err;
    s.ignore_sigpipe = ignore_sigpipe;
    return s;
}

// Standard output a regular file, under `ulimit -f 0`.
Setup with_no_file_size(bool ignore_sigxfsz)
{
    Setup s = with_output(Endpoint::File);
    s.no_file_size = true;
    s.ignore_sigxfsz = ignore_sigxfsz;
    return s;
}

Outcome exited(int status)
{
    Outcome o;
    o.status = status;
    return o;
}

Outcome killed_by(int signal)
{
    Outcome o;
    o.signal = signal;
    return o;
}

std::vector<std::string> many_arguments()
{
    std::vector<std::string> argv{"ten"};
    for (int i = 0; i < 10000; ++i)
        argv.push_back("-" + std::to_string(i));
    return argv;
}

// The exact bytes reach every kind of standard output: a regular file
// holds exactly three bytes, and a raw terminal shows no added carriage return.
INSTANTIATE_TEST_SUITE_P(
    Output, Ten,
    testing::Values(
        Case{"Pipe", with_output(Endpoint::Pipe), success()},
        Case{"File", with_output(Endpoint::File), success()},
        Case{"Socket", with_output(Endpoint::Socket), success()},
        Case{"Terminal", with_output(Endpoint::Terminal), success()},
        Case{"ErrorStreamClosed", with_output(Endpoint::Pipe, Endpoint::Closed), success()},
        Case{"ErrorStreamFull", with_output(Endpoint::Pipe, Endpoint::Full), success()}),
    case_name);

// Arguments never change what ten does, whatever they look like.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Ten,
    testing::Values(Case{"None", with_argv({"ten"}), success()},
                    Case{"EmptyVector", with_argv({}), success()},
                    Case{"Help", with_argv({"ten", "--help"}), success()},
                    Case{"Version", with_argv({"ten", "--version"}), success()},
                    Case{"OptionLike", with_argv({"ten", "-n", "-e", "--", "-"}), success()},
                    Case{"EmptyStrings", with_argv({"ten", "", "", ""}), success()},
                    Case{"EmptyName", with_argv({""}), success()},
                    Case{"FormatDirectives", with_argv({"ten", "%s%n%d", "%x\\n"}), success()},
                    Case{"NotText", with_argv({"ten", "\xff\xfe", "\x1b[2J"}), success()},
                    Case{"Many", with_argv(many_arguments()), success()},
                    Case{"VeryLong", with_argv({"ten", std::string(100000, 'x')}), success()}),
    case_name);

// Nor does the environment.
INSTANTIATE_TEST_SUITE_P(
    Environment, Ten,
    testing::Values(
        Case{"Inherited", Setup{}, success()}, Case{"Empty", with_environment({}), success()},
        Case{"Locale",
             with_environment({"LANG=de_DE.UTF-8", "LC_ALL=ar_EG.UTF-8", "LC_NUMERIC=fr_FR.UTF-8"}),
             success()},
        Case{"Odd", with_environment({"=", "NOEQUALS", "POSIXLY_CORRECT=1", "TEN=11"}), success()},
        Case{"VeryLong", with_environment({"X=" + std::string(100000, 'y')}), success()}),
    case_name);

// Standard input is never read, and ten does not wait for it: what was
// waiting in it is still there afterwards.
INSTANTIATE_TEST_SUITE_P(
    Input, Ten,
    testing::Values(
        Case{"Closed", with_input(Endpoint::Closed), success()},
        Case{"EmptyFile", with_input(Endpoint::File), success()},
        Case{"File", with_input(Endpoint::File, "5\n"), success("5\n")},
        Case{"Terminal", with_input(Endpoint::Terminal), success()},
        Case{"TerminalWithTyping", with_input(Endpoint::Terminal, "y"), success("y")},
        Case{"OpenPipeWithData", with_input(Endpoint::Pipe, "data\n"), success("data\n")},
        Case{"OpenSocketWithData", with_input(Endpoint::Socket, "data\n"), success("data\n")}),
    case_name);

// A line that cannot be written is reported, with the system's reason, and
// fails the run; a reader that has gone ends ten by SIGPIPE, and a file
// past the file-size limit by SIGXFSZ, unless the signal is ignored.
INSTANTIATE_TEST_SUITE_P(
    WriteErrors, Ten,
    testing::Values(
        Case{"DeviceFull", with_output(Endpoint::Full), write_error("No space left on device")},
        Case{"Closed", with_output(Endpoint::Closed), write_error("Bad file descriptor")},
        Case{"ReadOnly", with_output(Endpoint::ReadOnly), write_error("Bad file descriptor")},
        Case{"NoReaderSigpipeIgnored", with_output(Endpoint::BrokenPipe, Endpoint::Pipe, true),
             write_error("Broken pipe")},
        Case{"NoReader", with_output(Endpoint::BrokenPipe), killed_by(SIGPIPE)},
        Case{"FileSizeLimit", with_no_file_size(false), killed_by(SIGXFSZ)},
        Case{"FileSizeLimitSigxfszIgnored", with_no_file_size(true), write_error("File too large")},
        Case{"FullAndErrorStreamClosed", with_output(Endpoint::Full, Endpoint::Closed), exited(1)}),
    case_name);

} // namespace
} // namespace tentest
