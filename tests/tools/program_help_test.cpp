// Every program's --help and --version as a person (and help2man) reads them:
// usage, exit statuses, no parser notation, lines that fit a terminal.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/run_program.hpp"

namespace {

using qor::testing::Output;
using qor::testing::RunProgram;

struct Program {
  std::string name;
  std::string path;
  std::vector<std::string> helps;  // the arguments that show a help
};

// Programs that are not always built are added only when their path macro is defined.
std::vector<Program> Programs() {
  std::vector<Program> programs = {
      {"qorxfer", QORXFER_PATH, {"--help", "--help-all", "send --help", "receive --help"}},
      {"qorlinesim", QORLINESIM_PATH, {"--help"}},
      {"stellix-receiver-sim", RECEIVER_SIM_PATH, {"--help"}},
  };
#ifdef QORTERM_PATH
  programs.push_back({"qorterm", QORTERM_PATH, {"--help"}});
#endif
#ifdef STELLIXUP_PATH
  programs.push_back({"stellixup", STELLIXUP_PATH, {"--help"}});
#endif
  return programs;
}

TEST(ProgramHelp, EveryProgramExplainsItselfInPlainWords) {
  for (const Program& p : Programs()) {
    for (const std::string& args : p.helps) {
      SCOPED_TRACE(p.name + " " + args);
      const Output out = RunProgram(p.path + " " + args);
      EXPECT_EQ(out.status, 0) << out.text;
      // For "send --help" the usage must start "Usage: qorxfer send"; for arguments that start
      // with "--", the program name alone.
      const std::string command = args.rfind("--", 0) == 0 ? "" : " " + args.substr(0, args.find(' '));
      EXPECT_EQ(out.text.rfind("Usage: " + p.name + command, 0), 0u) << out.text;
      EXPECT_NE(out.text.find("\nExit status:\n  0  "), std::string::npos) << out.text;
      // Parser notation such as type tags and arrows must not appear in any help.
      for (const char* internal : {"->", "INT", "TEXT", "FLOAT", "REQUIRED", "With --"}) {
        EXPECT_EQ(out.text.find(internal), std::string::npos) << internal << " in\n" << out.text;
      }
      std::istringstream lines(out.text);
      for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    }
    const Output version = RunProgram(p.path + " --version");
    EXPECT_EQ(version.status, 0) << p.name;
    // The output must be exactly the program's name and the shared QOR_VERSION, followed by one
    // newline.
    EXPECT_EQ(version.text, p.name + " " + QOR_VERSION + "\n");
  }
}

}  // namespace
