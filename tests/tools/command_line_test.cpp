// The programs' command-line layer: what the help shows (choices by name,
// groups, notes, usage, footer), what a mistake costs, and that a choice is
// stored as the number its name stands for.
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace qor::cli {
namespace {

// Runs a parse with standard output and error captured.
struct Parsed {
  // nullopt when the parse leaves the program to go on, as a good command line does here;
  // otherwise the status the program should exit with.
  std::optional<int> exit;
  std::string out;
  std::string err;
};

Parsed Parse(CommandLine& app, std::vector<std::string> args) {
  // argv[0] is the program name, as a real main receives it.
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  // data() on a non-const string gives the char* an argv needs; args must not change after this,
  // or the pointers go stale.
  for (std::string& a : args) argv.push_back(a.data());
  std::ostringstream out, err;
  // Swapping the buffers sends whatever Parse prints into out and err; the old buffers are kept so
  // they can be put back.
  std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
  std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
  Parsed run;
  run.exit = app.Parse(static_cast<int>(argv.size()), argv.data());
  std::cout.rdbuf(old_out);
  std::cerr.rdbuf(old_err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// A small program with a bit of everything the real ones use.
struct Sample {
  CommandLine app{"prog", "Does one thing well."};
  std::string port;
  // Starts at 5, the number for "newer", so a refused choice leaves 5 and matches the default text
  // the help shows.
  std::int32_t file_option = 5;
  int check = 1;
  unsigned length = 80;
  int windows = 0;
  bool quick = false;
  std::vector<std::string> files;

  Sample() {
    // With no argument, --version prints "prog 1.0.0", which the mistakes test expects.
    app.Version();
    app.Usage("--port PORT FILE...");
    // FILE is a required positional argument: a command line without one fails with "FILE is
    // required".
    app.Add("FILE", files, "Files to send").Required();
    app.Add("--port", port, "The port").Value("PORT").Required();
    // Options added after Group are listed under that heading in the help until the next Group.
    app.Group("Kermit");
    app.Add("--packet-length", length, "Longest packet").Range(10, 1024).ShowDefault();
    app.Add("--check", check, "Block check").OneOf({1, 2, 3}).ShowDefault();
    app.Add("--windows", windows, "Window slots (0 or 1: none)").Range(0, 27);
    app.Group("Zmodem");
    // Each name maps to the number that is stored; DefaultText gives the help a name for the
    // default instead of its number 5.
    app.AddChoice("--file-option", file_option, "What to do with a file that exists",
                  {{"newer-longer", 1}, {"crc", 2}, {"append", 3}, {"clobber", 4}, {"newer", 5},
                   {"different", 6}, {"protect", 7}})
        .DefaultText("newer");
    app.Flag("--quick", quick, "Be quick");
    app.Footer("Exit status:\n  0  done\n  2  a mistake on the command line\n");
  }
};

TEST(CommandLine, HelpListsChoicesByNameInGroupsWithTheirNotes) {
  Sample s;
  const Parsed run = Parse(s.app, {"--help"});
  ASSERT_EQ(run.exit, 0);
  const std::string& help = run.out;
  // Usage first, then the description, then the groups in the order made.
  EXPECT_EQ(help.rfind("Usage: prog --port PORT FILE...\n\nDoes one thing well.\n", 0), 0u)
      << help;
  // Each piece is searched for after the end of the previous match, so the order is checked as
  // well as the presence.
  const std::vector<std::string> in_order = {
      "\nArguments:\n  FILE...",
      "\nOptions:\n  -h, --help",
      "  --port PORT             The port (required)\n",
      "\nKermit:\n",
      "  --packet-length N       Longest packet (10 to 1024; default: 80)\n",
      "  --check 1|2|3           Block check (default: 1)\n",
      "  --windows N             Window slots (0 or 1: none; 0 to 27)\n",
      "\nZmodem:\n",
      "  --file-option NAME      What to do with a file that exists (one of:\n"
      "                          newer-longer, crc, append, clobber, newer, different,\n"
      "                          protect; default: newer)\n",
      "  --quick                 Be quick\n",
      "\nExit status:\n  0  done\n"};
  std::size_t at = 0;
  for (const std::string& part : in_order) {
    const std::size_t found = help.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << part << "\n" << help;
    at = found + part.size();
  }
  // None of the parser's own notation: numbers behind names, type tags.
  for (const char* internal : {"->", "INT:", "TEXT:", "{", "REQUIRED", "="}) {
    EXPECT_EQ(help.find(internal), std::string::npos) << internal << "\n" << help;
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    // At most 79 characters keeps every line inside an 80-column terminal.
    EXPECT_LE(line.size(), 79u) << line;
  }
}

TEST(CommandLine, AChoiceIsStoredAsItsNumberAndAWrongOneIsAnsweredWithTheNames) {
  struct Case {
    std::string value;
    std::optional<int> exit;
    std::int32_t stored;
  };
  // "Protect" checks that names match regardless of case; "3" checks that a number is not accepted
  // in place of a name; both refused values leave 5 stored.
  for (const Case& c : std::vector<Case>{{"append", std::nullopt, 3},
                                         {"Protect", std::nullopt, 7},
                                         {"3", 2, 5},
                                         {"newest", 2, 5}}) {
    Sample s;
    const Parsed run = Parse(s.app, {"--port", "COM1", "--file-option", c.value, "f"});
    EXPECT_EQ(run.exit, c.exit) << c.value << ": " << run.err;
    EXPECT_EQ(s.file_option, c.stored) << c.value;
    // Only a refusal has to list the names.
    if (c.exit) {
      EXPECT_NE(run.err.find("is not one of: newer-longer, crc, append"), std::string::npos)
          << run.err;
    }
  }
}

TEST(CommandLine, MistakesEndWithTheUsageStatusAndHelpAndVersionWithZero) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> exit;
    std::string printed;
  };
  // Each mistake must name what was wrong. The packet length 5 is below Range(10, 1024), so only
  // the option's name is checked. The last case is a good command line with two files: nullopt
  // means the program runs on, and the empty text is found in any output.
  const std::vector<Case> cases = {
      {{"--version"}, 0, "prog 1.0.0\n"},
      {{"f"}, kUsageError, "--port is required"},
      {{"--port", "COM1"}, kUsageError, "FILE is required"},
      {{"--port", "COM1", "--packet-length", "5", "f"}, kUsageError, "--packet-length"},
      {{"--port", "COM1", "--check", "4", "f"}, kUsageError, "'4' is not one of: 1, 2, 3"},
      {{"--port", "COM1", "--bogus", "f"}, kUsageError, "--bogus"},
      {{"--port", "COM1", "--quick", "a", "b"}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    Sample s;
    const Parsed run = Parse(s.app, c.args);
    EXPECT_EQ(run.exit, c.exit) << c.args[0] << ": " << run.out << run.err;
    // Output and error are searched together, so the test does not fix which stream a message goes
    // to.
    EXPECT_NE((run.out + run.err).find(c.printed), std::string::npos)
        << c.printed << " in: " << run.out << run.err;
  }
}

TEST(CommandLine, HelpAllShowsEverySubcommandWithHeadingsNamingIt) {
  CommandLine app{"tool", "Two commands."};
  std::string a, b;
  app.Footer("Exit status:\n  0  fine\n");
  Command one = app.Subcommand("one", "The first");
  one.Add("--alpha", a, "Alpha").Value("A");
  Command two = app.Subcommand("two", "The second");
  two.Group("Special");
  two.Add("--beta", b, "Beta").Value("B");
  // HelpAll enables --help-all, which prints the top-level help followed by each subcommand's
  // help.
  app.HelpAll();
  const Parsed all = Parse(app, {"--help-all"});
  ASSERT_EQ(all.exit, 0);
  // A group heading inside a subcommand carries that subcommand's name in parentheses, the default
  // group included, as "Options (one)".
  const std::vector<std::string> in_order = {
      "Usage: tool COMMAND [OPTIONS]\n", "\nCommands:\n  one ", "  two ",
      "Usage: tool one [OPTIONS]\n",     "\nOptions (one):\n  --alpha A",
      "Usage: tool two [OPTIONS]\n",     "\nSpecial (two):\n  --beta B",
      "\nExit status:\n  0  fine\n"};
  std::size_t at = 0;
  for (const std::string& part : in_order) {
    const std::size_t found = all.out.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n" << all.out;
    at = found + part.size();
  }
  // The footer once, after all of them; each subcommand's own help ends with it too.
  EXPECT_EQ(all.out.find("Exit status"), all.out.rfind("Exit status"));
  // A fresh CommandLine without HelpAll checks a subcommand's own --help: it starts with that
  // subcommand's usage and still shows the footer.
  CommandLine again{"tool", "Two commands."};
  again.Footer("Exit status:\n  0  fine\n");
  Command sub = again.Subcommand("one", "The first");
  sub.Add("--alpha", a, "Alpha");
  const Parsed one_help = Parse(again, {"one", "--help"});
  EXPECT_EQ(one_help.exit, 0);
  EXPECT_EQ(one_help.out.rfind("Usage: tool one [OPTIONS]\n", 0), 0u) << one_help.out;
  EXPECT_NE(one_help.out.find("Exit status:"), std::string::npos) << one_help.out;
}

}  // namespace
}  // namespace qor::cli
