#pragma once
// Command lines of our programs, parsed by CLI11 behind a small interface.
// CLI11 is header-only, and a file that uses it compiles most of it again
// (several seconds a file, more under the sanitizers); behind this interface
// it compiles once, in command_line.cpp.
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

// Names a value may be given by, each with the number it stands for.
using Choices = std::vector<std::pair<std::string, std::int64_t>>;

// One option as added; each call returns it for the next.
class Option {
 public:
  explicit Option(CLI::Option* option) : option_(option) {}
  Option& Required();
  // The help shows the value the variable holds when the option is added.
  Option& ShowDefault();
  Option& DefaultText(const std::string& text);
  Option& Range(int low, int high);
  Option& Range(double low, double high);
  Option& NonNegative();
  Option& OneOf(const std::vector<std::string>& values);
  Option& OneOf(std::initializer_list<int> values);
  Option& ExistingFile();
  Option& ExistingDirectory();
  // Called with each value given, before it is stored.
  Option& OnEach(std::function<void(const std::string&)> callback);

 private:
  CLI::Option* option_;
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
  // A value given by one of the names (case ignored) or by its number.
  Option AddChoice(const std::string& name, std::function<void(std::int64_t)> store,
                   const std::string& description, const Choices& choices);
  template <typename T>
  Option AddChoice(const std::string& name, T& target, const std::string& description,
                   const Choices& choices) {
    return AddChoice(
        name, [&target](std::int64_t v) { target = static_cast<T>(v); }, description, choices);
  }
  void Flag(const std::string& name, bool& target, const std::string& description);
  Command Subcommand(const std::string& name, const std::string& description);
  void RequireSubcommand();
  // Whether the command line named this subcommand.
  bool Parsed() const;

 private:
  CLI::App* app_;
};

// The whole command line of a program.
class CommandLine : public Command {
 public:
  explicit CommandLine(const std::string& description);
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;
  void VersionFlag(const std::string& name, const std::string& version);
  // Parses; when the program should end here (help, version, a mistake,
  // each already printed) returns its exit status.
  std::optional<int> Parse(int argc, char** argv);

 private:
  explicit CommandLine(std::unique_ptr<CLI::App> app);
  std::unique_ptr<CLI::App> app_;
};

}  // namespace qor::cli
