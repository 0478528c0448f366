#pragma once
// Command lines of our programs, parsed by CLI11 behind a small interface.
// CLI11 is header-only, and a file that uses it compiles most of it again
// (several seconds a file, more under the sanitizers); behind this interface
// it compiles once, in command_line.cpp.
//
// The help it prints is for people and for help2man, which makes the manual
// pages from it: usage lines first, then the description, the options in
// their groups (each option's choices by name, its range and its default at
// the end of its text), then the footer (what the program prints, its exit
// statuses).
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace qor::cli {

// The exit status of a command line that could not be parsed.
inline constexpr int kUsageError = 2;

// Names a value may be given by, each with the number it stands for.
using Choices = std::vector<std::pair<std::string, std::int64_t>>;

// One option as added; each call returns it for the next. The notes the calls
// add (required, range, choices, default) end the option's text in the help.
class Option {
 public:
  explicit Option(CLI::Option* option);
  Option& Required();
  // What the help calls the value (PORT, FILE, MS); the type's name otherwise.
  Option& Value(const std::string& name);
  // The help shows the value the variable holds when the option is added.
  Option& ShowDefault();
  Option& DefaultText(const std::string& text);
  Option& Range(int low, int high);
  // The checks of numbers below refuse NaN and infinities too.
  Option& Range(double low, double high);
  Option& NonNegative();
  Option& Positive();
  Option& OneOf(const std::vector<std::string>& values);
  Option& OneOf(std::initializer_list<int> values);
  Option& ExistingFile();
  Option& ExistingDirectory();
  // A file to be created or written: its directory exists and takes files, and
  // the file, when it is there, may be written.
  Option& WritableFile();
  // Called with each value given, before it is stored.
  Option& OnEach(std::function<void(const std::string&)> callback);

 private:
  friend class Command;
  void Note(const std::string& note);
  // The value's name lists the choices when they are few and short.
  void ShowChoices(const std::vector<std::string>& names);

  CLI::Option* option_;
  std::string text_;                // the description as the program gave it
  std::vector<std::string> notes_;  // what the calls above added to it
};

// A command or a subcommand: its options, flags and positionals.
class Command {
 public:
  explicit Command(CLI::App* app) : app_(app) {}
  Option Add(const std::string& name, std::string& target, const std::string& description);
  Option Add(const std::string& name, std::vector<std::string>& target,
             const std::string& description);
  Option Add(const std::string& name, int& target, const std::string& description);
  Option Add(const std::string& name, long& target, const std::string& description);
  Option Add(const std::string& name, unsigned& target, const std::string& description);
  Option Add(const std::string& name, double& target, const std::string& description);
  // A value given by one of the names (case ignored); the help lists the names.
  Option AddChoice(const std::string& name, std::function<void(std::int64_t)> store,
                   const std::string& description, const Choices& choices);
  template <typename T>
  Option AddChoice(const std::string& name, T& target, const std::string& description,
                   const Choices& choices) {
    return AddChoice(
        name, [&target](std::int64_t v) { target = static_cast<T>(v); }, description, choices);
  }
  void Flag(const std::string& name, bool& target, const std::string& description);
  // Options and flags added from here on are listed under this heading; the
  // first ones (and --help, --version) under "Options".
  void Group(const std::string& heading);
  // One usage line (without "Usage:" and the program's name); without any the
  // help makes one from the options and positionals.
  void Usage(const std::string& line);
  // Text after the options: what the program prints, its exit statuses. A
  // subcommand made after this call shows the same text.
  void Footer(const std::string& text);
  Command Subcommand(const std::string& name, const std::string& description);
  void RequireSubcommand();
  // Whether the command line named this subcommand.
  bool Parsed() const;

 protected:
  CLI::App* app_;
};

// The whole command line of a program.
class CommandLine : public Command {
 public:
  // name: how the help and the manual page call the program.
  CommandLine(const std::string& name, const std::string& description);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
  // --version prints the program's name and the project's version.
  void Version();
  // --help-all: the help of the program and of every subcommand, one after
  // the other (the manual page of a program with subcommands is made from it).
  void HelpAll();
  // Parses; when the program should end here (help, version, a mistake,
  // each already printed) returns its exit status: 0 for help and version,
  // kUsageError for a mistake.
  std::optional<int> Parse(int argc, char** argv);

 private:
  CommandLine(std::unique_ptr<CLI::App> app, const std::string& name);
  std::unique_ptr<CLI::App> app_;
  std::string name_;
};

// Runs a program's body; an exception that escapes it becomes a message on
// standard error ("PROGRAM: what happened") and exit status 1, never an abort.
int RunMain(const char* program, const std::function<int()>& body);

}  // namespace qor::cli
