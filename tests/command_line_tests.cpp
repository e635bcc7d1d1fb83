// The program's command line: what each argument list does, what it prints
// and the exit status, without starting anything.
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ZivoloVersion.h"
#include "shell/CommandLine.h"

namespace zivolo {
namespace {

struct Outcome {
  std::optional<int> status;
  std::string out;
  std::string err;
};

Outcome Handle(std::vector<const char*> arguments) {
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
  EXPECT_EQ(HandleCommandLine(0, nullptr, std::cout, std::cerr), std::nullopt);
}

TEST(CommandLine, VersionPrintsOneLineAndEndsWithSuccess) {
  const Outcome outcome = Handle({"--version"});
  EXPECT_EQ(outcome.status, 0);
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

}  // namespace
}  // namespace zivolo
