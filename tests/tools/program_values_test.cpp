// Every program refuses values that no option can mean (NaN, infinities,
// negative times, a line speed of 0, a file in a directory that is not there)
// before it touches a line, with exit status 2 and the option or path named.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/run_program.hpp"

namespace {

using qor::testing::Output;
using qor::testing::RunProgram;

struct Case {
  std::string command;
  std::string named;  // what the message must name
};

TEST(ProgramValues, ImpossibleValuesAreRefusedBeforeAnythingStarts) {
  const std::string missing = "/nonexistent-qor-dir/file";
  const std::string xfer = std::string(QORXFER_PATH) +
                           " receive --port /dev/null --protocol ascii --dir /tmp ";
  std::vector<Case> cases = {
      {xfer + "--handshake-wait nan", "--handshake-wait"},
      {xfer + "--handshake-wait -1", "--handshake-wait"},
      {xfer + "--eof-timeout nan", "--eof-timeout"},
      {xfer + "--eof-timeout inf", "--eof-timeout"},
      {xfer + "--baud 0", "--baud"},
      {xfer + "--baud -9600", "--baud"},
      {xfer + "--char-delay -5", "--char-delay"},
      {xfer + "--trace " + missing, missing},
      {xfer + "--log " + missing, missing},
      {xfer + "--history " + missing, missing},
      {xfer + "--history /tmp", "/tmp is a directory"},
      {std::string(QORLINESIM_PATH) + " --timeout nan", "--timeout"},
      {std::string(QORLINESIM_PATH) + " --latency -3", "--latency"},
      {std::string(QORLINESIM_PATH) + " --flip nan", "--flip"},
      {std::string(RECEIVER_SIM_PATH) + " --timeout nan", "--timeout"},
      {std::string(RECEIVER_SIM_PATH) + " --timeout -1", "--timeout"},
      {std::string(RECEIVER_SIM_PATH) + " --trace " + missing, missing},
  };
#ifdef QORTERM_PATH
  for (const std::string bad : {"--baud 0", "--baud -1", "--seconds nan", "--seconds -2"}) {
    cases.push_back({std::string(QORTERM_PATH) + " /dev/null " + bad, bad.substr(0, bad.find(' '))});
  }
  cases.push_back({std::string(QORTERM_PATH) + " /dev/null --trace " + missing, missing});
#endif
  for (const Case& c : cases) {
    const Output out = RunProgram(c.command + " </dev/null");
    EXPECT_EQ(out.status, 2) << c.command << "\n" << out.text;
    EXPECT_NE(out.text.find(c.named), std::string::npos) << c.command << "\n" << out.text;
  }
}

}  // namespace
