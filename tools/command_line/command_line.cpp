/*
 * Wraps CLI11 behind the Option, Command and CommandLine classes. Command adds options, flags and
 * subcommands to a CLI::App and hands back an Option that holds the new CLI::Option. Each Option
 * method adds a check or help text to that option and returns the same Option, so calls chain
 * after Add. CommandLine owns the root App, while Command and Option only point into it. Parse
 * turns every CLI11 parse exception into an exit status.
 */
#include "tools/command_line/command_line.hpp"

#include <CLI/CLI.hpp>
#include <map>

namespace qor::cli {

Option& Option::Required() {
  option_->required();
  return *this;
}

Option& Option::ShowDefault() {
  // CLI11 takes the default text from the bound variable's current value, so this must come after
  // Add and before that variable changes.
  option_->capture_default_str();
  return *this;
}

Option& Option::DefaultText(const std::string& text) {
  option_->default_str(text);
  return *this;
}

Option& Option::Range(int low, int high) {
  // Both bounds are inclusive, and a value outside them fails the parse with a message.
  option_->check(CLI::Range(low, high));
  return *this;
}

Option& Option::Range(double low, double high) {
  option_->check(CLI::Range(low, high));
  return *this;
}

Option& Option::NonNegative() {
  option_->check(CLI::NonNegativeNumber);
  return *this;
}

Option& Option::OneOf(const std::vector<std::string>& values) {
  option_->check(CLI::IsMember(values));
  return *this;
}

Option& Option::OneOf(std::initializer_list<int> values) {
  option_->check(CLI::IsMember(std::vector<int>(values)));
  return *this;
}

Option& Option::ExistingFile() {
  option_->check(CLI::ExistingFile);
  return *this;
}

Option& Option::ExistingDirectory() {
  option_->check(CLI::ExistingDirectory);
  return *this;
}

Option& Option::OnEach(std::function<void(const std::string&)> callback) {
  option_->each(std::move(callback));
  return *this;
}

Option Command::Add(const std::string& name, std::string& target, const std::string& description) {
  return Option(app_->add_option(name, target, description));
}

Option Command::Add(const std::string& name, std::vector<std::string>& target,
                    const std::string& description) {
  return Option(app_->add_option(name, target, description));
}

Option Command::Add(const std::string& name, int& target, const std::string& description) {
  return Option(app_->add_option(name, target, description));
}

Option Command::Add(const std::string& name, long& target, const std::string& description) {
  return Option(app_->add_option(name, target, description));
}

Option Command::Add(const std::string& name, unsigned& target, const std::string& description) {
  return Option(app_->add_option(name, target, description));
}

Option Command::Add(const std::string& name, double& target, const std::string& description) {
  return Option(app_->add_option(name, target, description));
}

Option Command::AddChoice(const std::string& name, std::function<void(std::int64_t)> store,
                          const std::string& description, const Choices& choices) {
  // The map lets CheckedTransformer replace a name with its number, and ignore_case makes "Fast"
  // and "FAST" both match a name "fast". The number itself, such as "3" for a pair ("fast", 3),
  // also passes. Anything else fails the parse before store is called.
  const std::map<std::string, std::int64_t> names(choices.begin(), choices.end());
  CLI::Option* option =
      app_->add_option_function<std::int64_t>(name, std::move(store), description);
  option->transform(CLI::CheckedTransformer(names, CLI::ignore_case));
  return Option(option);
}

void Command::Flag(const std::string& name, bool& target, const std::string& description) {
  app_->add_flag(name, target, description);
}

Command Command::Subcommand(const std::string& name, const std::string& description) {
  // The subcommand belongs to this command's App, and the returned Command only points at it.
  return Command(app_->add_subcommand(name, description));
}

void Command::RequireSubcommand() { app_->require_subcommand(1); }

bool Command::Parsed() const { return app_->parsed(); }

CommandLine::CommandLine(const std::string& description)
    : CommandLine(std::make_unique<CLI::App>(description)) {}

// The base is given the raw pointer first, and the member then takes ownership of the same App,
// which lives as long as this object.
CommandLine::CommandLine(std::unique_ptr<CLI::App> app)
    : Command(app.get()), app_(std::move(app)) {}

// It is defined here, where CLI::App is complete, so that the unique_ptr can delete it.
CommandLine::~CommandLine() = default;

void CommandLine::VersionFlag(const std::string& name, const std::string& version) {
  app_->set_version_flag(name, version);
}

std::optional<int> CommandLine::Parse(int argc, char** argv) {
  try {
    app_->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 raises help and version requests as ParseError too. exit prints the help, version or
    // error message and returns its status, which is 0 for help and version.
    return app_->exit(e);
  }
  // Nothing on the command line asks the program to end, so the caller carries on.
  return std::nullopt;
}

}  // namespace qor::cli
