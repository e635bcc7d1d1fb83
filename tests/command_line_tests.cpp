// The program's command line: what each argument list does, what it prints
// and the exit status, without starting anything.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ZivoloVersion.h"
#include "music/StandardDescriptors.h"
#include "shell/CommandLine.h"

namespace zivolo {
namespace {

// Calls HandleCommandLine with string streams and compares the returned status and both outputs
// with expected text. Handle builds the argument vector and packs the results into an Outcome,
// whose empty status means that the program should go on to run, while a value is the exit status.
// The usage errors are a table run through the same helper. The descriptor test instead forks a
// child per case, which reports through its exit status, so the test process keeps its own
// descriptors 0 to 2.
struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
};

Outcome Handle(std::vector<const char*> arguments) {
  // The program name takes the place of argv[0], so callers list only what follows it: {"-h", "x"}
  // arrives as a count of 3.
  arguments.insert(arguments.begin(), "zivolo");
  std::ostringstream out;
  std::ostringstream err;
  const std::optional<int> status =
      HandleCommandLine(static_cast<int>(arguments.size()), arguments.data(), out, err);
  return {status, out.str(), err.str()};
}

TEST(CommandLine, WithoutArgumentsTheProgramRunsAndNothingIsPrinted) {
  const Outcome outcome = Handle({});
  EXPECT_EQ(outcome.status, std::nullopt);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

TEST(CommandLine, AnEmptyArgumentListFromTheSystemRunsTheProgram) {
  // Called directly because Handle always puts a name first. With a count of 0 and a null array,
  // even argv[0] must not be read.
  EXPECT_EQ(HandleCommandLine(0, nullptr, std::cout, std::cerr), std::nullopt);
}

TEST(CommandLine, VersionPrintsOneLineAndEndsWithSuccess) {
  const Outcome outcome = Handle({"--version"});
  EXPECT_EQ(outcome.status, 0);
  // The pieces join at compile time, so ZIVOLO_VERSION has to be a string literal.
  EXPECT_EQ(outcome.out, "zivolo " ZIVOLO_VERSION "\n");
  EXPECT_EQ(outcome.err, "");
}

TEST(CommandLine, HelpPrintsTheUsageAndEndsWithSuccess) {
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    const Outcome outcome = Handle({help});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.out.starts_with("Usage: zivolo [-h | --help | --version]\n"))
        << outcome.out;
    EXPECT_NE(outcome.out.find("song.txt"), std::string::npos);
    EXPECT_NE(outcome.out.find("F11"), std::string::npos);
    EXPECT_EQ(outcome.err, "");
  }
}

// firstLine has no line end: the test adds it, along with the pointer to help.
struct UsageCase {
  std::vector<const char*> arguments;
  const char* firstLine;
};

class CommandLineUsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineUsageError, NamesTheArgumentInOneLineAndPointsToHelp) {
  const Outcome outcome = Handle(GetParam().arguments);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            std::string(GetParam().firstLine) + "\nTry 'zivolo --help' for more information.\n");
}

// An extra argument wins over a valid option before it, so "--help x" is an error and prints no
// usage. The line break in "a\nb" must come out as the four characters \x0A, or the message would
// no longer be one line.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineUsageError,
    ::testing::Values(UsageCase{{"--verbose"}, "zivolo: unknown option \"--verbose\""},
                      UsageCase{{"-H"}, "zivolo: unknown option \"-H\""},
                      UsageCase{{"-help"}, "zivolo: unknown option \"-help\""},
                      UsageCase{{"-h", "x"}, "zivolo: unexpected argument \"x\""},
                      UsageCase{{"--version=2"}, "zivolo: unknown option \"--version=2\""},
                      UsageCase{{"song.txt"}, "zivolo: unexpected argument \"song.txt\""},
                      UsageCase{{""}, "zivolo: unexpected argument \"\""},
                      UsageCase{{"a\nb"}, "zivolo: unexpected argument \"a\\x0Ab\""},
                      UsageCase{{"--help", "x"}, "zivolo: unexpected argument \"x\""},
                      UsageCase{{"--version", "--help"},
                                "zivolo: unexpected argument \"--help\""}));

// Before either program opens anything, each closed standard descriptor is
// taken by /dev/null, so the next file opened (the display's connection, an
// output file) cannot become standard output or error; a write to a closed
// output and a read of a closed input still fail as on a closed descriptor.
// Run in a child of its own, whose descriptors 0-2 it may close.
TEST(StandardDescriptors, ClosedOnesAreTakenByDevNullAndStillRefuseInputAndOutput) {
  struct Case {
    const char* name;
    std::vector<int> closed;
  };
  const std::vector<Case> cases = {
      {"all three", {0, 1, 2}},
      {"stdout and stderr", {1, 2}},
      {"stdin alone", {0}},
      {"stderr alone", {2}},
      {"none", {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // The child's exit status names the first check that failed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child leaves only through _exit, so it neither runs the remaining tests nor flushes
      // output buffers copied from the parent.
      for (const int fd : row.closed) ::close(fd);
      if (!OccupyClosedStandardDescriptors()) ::_exit(10);
      for (const int fd : row.closed) {
        char target[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        // readlink adds no terminating null, so the string is built from the returned size, after
        // -1 has been ruled out.
        const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
        if (size < 0 || std::string(target, static_cast<std::size_t>(size)) != "/dev/null") {
          ::_exit(20 + fd);
        }
        char byte = 'x';
        const ssize_t done = fd == 0 ? ::read(fd, &byte, 1) : ::write(fd, &byte, 1);
        // An open descriptor gives EBADF when used against its access mode. A /dev/null opened for
        // both directions would fail here, since the read would return 0 and the write 1.
        if (done != -1 || errno != EBADF) ::_exit(30 + fd);
      }
      // open returns the lowest free number, so a result above 2 shows that 0 to 2 are all taken.
      // A failed open, -1, also ends as 40.
      const int next = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
      ::_exit(next > 2 ? 0 : 40);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: refused, 2N: fd N not /dev/null, 3N: fd N takes "
                                         "input or output, 40: a file opened as 0-2";
  }
}

}  // namespace
}  // namespace zivolo
