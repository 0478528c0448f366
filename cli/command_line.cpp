/*
 * Adapts CLI11 for the programs' command lines: a Command adds options, flags, groups and
 * subcommands to a CLI::App, and each Option it hands back attaches checks to the CLI11 option and
 * appends notes (required, default, range, choices) to its help text. A HelpFormatter lays out the
 * help page in fixed columns, and CommandLine owns the App, installs that formatter and the help
 * flag, then turns CLI11's parse errors into exit codes. Option's notes rebuild the description
 * from the text captured when the Option was made. Command::Usage relies on the app's formatter
 * being the HelpFormatter that CommandLine installs.
 */
#include "cli/command_line.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

namespace qor::cli {

namespace {

// Help lines are at most 79 columns wide, and option names sit 2 spaces in.
constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kOptionIndent = 2;
constexpr std::size_t kTextColumn = 26;  // where an option's text starts
constexpr std::size_t kMaxChoicesInValue = 24;  // longer lists go into the text

// An empty string gets no separator after it, so Join({"", "a"}, ", ") gives "a".
std::string Join(const std::vector<std::string>& items, const std::string& between) {
  std::string joined;
  for (const std::string& item : items) {
    if (!joined.empty()) joined += between;
    joined += item;
  }
  return joined;
}

// Stream output prints a double the short way, so 0.5 shows as "0.5" rather than to_string's
// "0.500000".
template <typename T>
std::string Number(T value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Accepts one of the names (case ignored) and hands on the number it stands
// for; a mistake is answered with the names, never with the numbers.
CLI::Validator NamedValue(const Choices& choices) {
  std::vector<std::string> names;
  for (const auto& choice : choices) names.push_back(choice.first);
  return CLI::Validator(
      [choices, list = Join(names, ", ")](std::string& value) -> std::string {
        for (const auto& [name, number] : choices) {
          if (SameIgnoringCase(value, name)) {
            value = std::to_string(number);
            return {};
          }
        }
        return "'" + value + "' is not one of: " + list;
      },
      "");
}

// NaN passes every comparison, so a range alone lets "nan" through; an
// infinity is no count of seconds or bytes either. What is no number at all
// is left to the conversion, which says so.
CLI::Validator FiniteNumber(const std::function<std::string(double)>& bound = {}) {
  return CLI::Validator(
      [bound](const std::string& value) -> std::string {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // strtod reading no characters means this is no number at all.
        if (end == value.c_str()) return {};
        if (!std::isfinite(number)) return "'" + value + "' is not a finite number";
        const std::string wrong = bound ? bound(number) : std::string();
        // With NonNegative's bound, "-1" gives "'-1' is not 0 or more"; an empty answer from the
        // bound passes.
        return wrong.empty() ? wrong : "'" + value + "' is not " + wrong;
      },
      "");
}

// A file the program will create or write: checked before anything starts,
// so that a mistyped directory is not found out after a transfer.
CLI::Validator WritablePath() {
  return CLI::Validator(
      [](const std::string& path) -> std::string {
        // strerror reads errno when called, so this must run straight after the failing call.
        const auto failed = [&path](const char* what) {
          return std::string(what) + " " + path + ": " + std::strerror(errno);
        };
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
          // An existing path passes only if it is not a directory and is writable.
          if (S_ISDIR(st.st_mode)) return path + " is a directory";
          return ::access(path.c_str(), W_OK) == 0 ? std::string() : failed("cannot write");
        }
        // Any stat failure other than a missing file, such as a permission error on the way, is
        // reported as is.
        if (errno != ENOENT) return failed("cannot write");
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        // A bare name like "out.bin" has an empty parent, which stands for the current directory;
        // creating needs write and search rights there.
        const std::string dir = parent.empty() ? "." : parent.string();
        return ::access(dir.c_str(), W_OK | X_OK) == 0 ? std::string() : failed("cannot create");
      },
      "");
}

// Words of text filled into lines of at most kHelpWidth, the first after
// `first` (already that wide), the others after `indent` spaces. A line break
// in the text starts a new line.
std::string Fill(const std::string& text, std::size_t first, std::size_t indent) {
  std::string out;
  // column counts what is already on the current output line, so wrapping can compare it with
  // kHelpWidth.
  std::size_t column = first;
  std::istringstream lines(text);
  std::string line;
  bool first_line = true;
  while (std::getline(lines, line)) {
    if (!first_line) {
      out += '\n' + std::string(indent, ' ');
      // A blank line in the text still gives a new indented line, with no words on it.
      column = indent;
    }
    first_line = false;
    std::istringstream words(line);
    std::string word;
    bool line_start = true;
    while (words >> word) {
      // A word is moved down only when something precedes it, so a word wider than the room is
      // left to overflow; at column 70 a 9-letter word needs 80 > 79 and wraps.
      if (!line_start && column + 1 + word.size() > kHelpWidth) {
        out += '\n' + std::string(indent, ' ');
        column = indent;
        line_start = true;
      }
      if (!line_start) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
      line_start = false;
    }
  }
  return out;
}

// Lays the help out for people and for help2man: usage lines, description,
// options in their groups (name and value, then the text from column 26,
// wrapped), subcommands, footer.
class HelpFormatter : public CLI::Formatter {
 public:
  // Usage lines given through Command::Usage, for each app; an app without any gets a generated
  // line.
  std::map<const CLI::App*, std::vector<std::string>> usages;

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    std::string page = Page(app, name, "");
    // For --help-all, each named subcommand's page follows the program's own.
    if (mode == CLI::AppFormatMode::All) {
      for (const CLI::App* sub : Commands(app)) {
        page += "\n" + Page(sub, name + " " + sub->get_name(), sub->get_name());
      }
    }
    const std::string& footer = app->get_footer();
    // The footer comes once, at the very end, and always ends with a newline.
    if (!footer.empty()) page += "\n" + footer + (footer.back() == '\n' ? "" : "\n");
    return page;
  }

  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    std::string tag = std::string(kOptionIndent, ' ') + Tag(opt, is_positional);
    const std::string text = opt->get_description();
    if (text.empty()) return tag + "\n";
    // A name that would leave under two spaces before column 26 puts its text on the next line; "
    // --port PORT" (13 characters) is padded to 26 instead.
    if (tag.size() + 2 > kTextColumn) {
      tag += '\n' + std::string(kTextColumn, ' ');
    } else {
      tag.resize(kTextColumn, ' ');
    }
    return tag + Fill(text, kTextColumn, kTextColumn) + "\n";
  }

 private:
  static std::vector<const CLI::App*> Commands(const CLI::App* app) {
    // Subcommands with an empty name are left out of the help.
    return app->get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); });
  }

  static std::vector<const CLI::Option*> Positionals(const CLI::App* app) {
    return app->get_options([](const CLI::Option* opt) { return opt->get_positional(); });
  }

  // "FILE..." for a positional, "-h, --help", "--port PORT" for an option.
  static std::string Tag(const CLI::Option* opt, bool is_positional) {
    // CLI11 marks an option taking any number of values with this maximum, shown as "...".
    const bool many = opt->get_expected_max() >= CLI::detail::expected_max_vector_size;
    if (is_positional) return opt->get_name(true, false) + (many ? "..." : "");
    std::string tag = opt->get_name(false, true);
    // CLI11 joins names with bare commas; a space goes after each, and the search skips past it,
    // so "-h,--help" becomes "-h, --help".
    for (std::size_t comma = tag.find(','); comma != std::string::npos;
         comma = tag.find(',', comma + 2)) {
      tag.insert(comma + 1, " ");
    }
    // A type size of 0 is a flag, which takes no value.
    if (opt->get_type_size() != 0) tag += " " + ValueName(opt) + (many ? "..." : "");
    return tag;
  }

  static std::string ValueName(const CLI::Option* opt) {
    const std::string name = opt->get_type_name();
    // Only CLI11's generic numeric names are renamed; TEXT or a name set through Value stays as it
    // is.
    if (name == "INT" || name == "UINT") return "N";
    if (name == "FLOAT") return "NUMBER";
    return name;
  }

  std::string Usage(const CLI::App* app, const std::string& name) const {
    std::vector<std::string> lines;
    if (const auto given = usages.find(app); given != usages.end()) lines = given->second;
    // The generated line lists positionals, optional ones in brackets, e.g. "[OPTIONS] [FILE...]",
    // with "COMMAND " in front when there are subcommands.
    if (lines.empty()) {
      std::string line = "[OPTIONS]";
      for (const CLI::Option* opt : Positionals(app)) {
        const std::string tag = Tag(opt, true);
        line += " " + (opt->get_required() ? tag : "[" + tag + "]");
      }
      if (!Commands(app).empty()) line = "COMMAND " + line;
      lines.push_back(line);
    }
    std::string out;
    for (const std::string& line : lines) {
      // "Usage: " and "  or:  " are both 7 characters, so the program names line up.
      out += (out.empty() ? "Usage: " : "  or:  ") + name + (line.empty() ? "" : " " + line) + "\n";
    }
    return out;
  }

  std::string Group(const std::string& heading, const std::string& qualifier,
                    const std::vector<const CLI::Option*>& opts, bool positional) const {
    // A group without options prints nothing, not even its heading.
    if (opts.empty()) return {};
    std::string out = "\n" + heading + (qualifier.empty() ? "" : " (" + qualifier + ")") + ":\n";
    for (const CLI::Option* opt : opts) out += make_option(opt, positional);
    return out;
  }

  // One command's help; a subcommand's headings say whose they are when it
  // is shown after its program's (qualifier: the subcommand's name).
  std::string Page(const CLI::App* app, const std::string& name,
                   const std::string& qualifier) const {
    std::string out = Usage(app, name);
    if (!app->get_description().empty()) {
      out += "\n" + Fill(app->get_description(), 0, 0) + "\n";
    }
    out += Group("Arguments", qualifier, Positionals(app), true);
    for (const std::string& group : app->get_groups()) {
      const auto in_group = app->get_options([&](const CLI::Option* opt) {
        // Positionals already appear under Arguments; a subcommand shown after its program leaves
        // out its own help option.
        return opt->get_group() == group && opt->nonpositional() &&
               (qualifier.empty() || opt != app->get_help_ptr());
      });
      out += Group(group, qualifier, in_group, false);
    }
    const auto commands = Commands(app);
    if (!commands.empty()) {
      out += "\nCommands:\n";
      for (const CLI::App* sub : commands) {
        std::string tag = std::string(kOptionIndent, ' ') + sub->get_name();
        tag.resize(kTextColumn, ' ');
        out += tag + Fill(sub->get_description(), kTextColumn, kTextColumn) + "\n";
      }
    }
    return out;
  }
};

}  // namespace

// text_ keeps the description as given, so each Note rebuilds from it and notes never nest.
Option::Option(CLI::Option* option) : option_(option), text_(option->get_description()) {}

void Option::Note(const std::string& note) {
  notes_.push_back(note);
  // A text that ends in a remark of its own takes the notes into it.
  const bool remark = !text_.empty() && text_.back() == ')';
  // "Bytes of the image" with notes "default: 200000" and "1 to 50" becomes "Bytes of the image
  // (default: 200000; 1 to 50)"; "Speed (bits)" with "required" becomes "Speed (bits; required)".
  option_->description((remark ? text_.substr(0, text_.size() - 1) + "; " : text_ + " (") +
                       Join(notes_, "; ") + ")");
}

void Option::ShowChoices(const std::vector<std::string>& names) {
  const std::string joined = Join(names, "|");
  // A short list such as "even|odd" serves as the value name; a list over 24 characters goes into
  // the text instead.
  if (joined.size() <= kMaxChoicesInValue) {
    option_->type_name(joined);
    return;
  }
  Note("one of: " + Join(names, ", "));
  // A type's name would say less than a word for what the names are.
  const std::string type = option_->get_type_name();
  // Only the generic names are replaced, so a name set through Value earlier stays.
  if (type == "TEXT" || type == "INT") option_->type_name("NAME");
}

Option& Option::Required() {
  option_->required();
  Note("required");
  return *this;
}

Option& Option::Value(const std::string& name) {
  option_->type_name(name);
  return *this;
}

Option& Option::ShowDefault() {
  // The default is read from the bound variable now, so it must already hold its default.
  option_->capture_default_str();
  Note("default: " + option_->get_default_str());
  return *this;
}

Option& Option::DefaultText(const std::string& text) {
  Note("default: " + text);
  return *this;
}

Option& Option::Range(int low, int high) {
  // An empty description keeps CLI11's own range text out of the help, which gets the note
  // instead.
  option_->check(CLI::Range(low, high).description(""));
  Note(Number(low) + " to " + Number(high));
  return *this;
}

Option& Option::Range(double low, double high) {
  // The finiteness check is attached before the range.
  option_->check(FiniteNumber());
  option_->check(CLI::Range(low, high).description(""));
  Note(Number(low) + " to " + Number(high));
  return *this;
}

Option& Option::NonNegative() {
  // Adds no note to the help text.
  option_->check(FiniteNumber([](double n) { return n >= 0 ? "" : "0 or more"; }));
  return *this;
}

Option& Option::Positive() {
  option_->check(FiniteNumber([](double n) { return n > 0 ? "" : "above 0"; }));
  return *this;
}

Option& Option::OneOf(const std::vector<std::string>& values) {
  // The name itself is the value: check it, keep it.
  option_->check(CLI::Validator(
      [values, list = Join(values, ", ")](const std::string& value) -> std::string {
        return std::find(values.begin(), values.end(), value) != values.end()
                   ? std::string()
                   : "'" + value + "' is not one of: " + list;
      },
      ""));
  ShowChoices(values);
  return *this;
}

Option& Option::OneOf(std::initializer_list<int> values) {
  std::vector<std::string> names;
  // Numbers are checked as their decimal text, so with {1, 3} "3" passes but "03" does not.
  for (int value : values) names.push_back(std::to_string(value));
  return OneOf(names);
}

Option& Option::ExistingFile() {
  option_->check(CLI::ExistingFile.description(""));
  // Only the generic TEXT name is replaced; a name set through Value is kept.
  if (option_->get_type_name() == "TEXT") option_->type_name("FILE");
  return *this;
}

Option& Option::WritableFile() {
  option_->check(WritablePath());
  if (option_->get_type_name() == "TEXT") option_->type_name("FILE");
  return *this;
}

Option& Option::ExistingDirectory() {
  option_->check(CLI::ExistingDirectory.description(""));
  if (option_->get_type_name() == "TEXT") option_->type_name("DIR");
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
  // store receives the number, because the transform below rewrites the name before conversion.
  CLI::Option* added =
      app_->add_option_function<std::int64_t>(name, std::move(store), description);
  added->transform(NamedValue(choices));
  Option option(added);
  std::vector<std::string> names;
  for (const auto& choice : choices) names.push_back(choice.first);
  option.ShowChoices(names);
  return option;
}

void Command::Flag(const std::string& name, bool& target, const std::string& description) {
  app_->add_flag(name, target, description);
}

// Sets the group for options added after this call, so it must come before them.
void Command::Group(const std::string& heading) { app_->option_defaults()->group(heading); }

void Command::Usage(const std::string& line) {
  // Lines pile up in order for this app and replace its generated usage line.
  std::dynamic_pointer_cast<HelpFormatter>(app_->get_formatter())->usages[app_].push_back(line);
}

void Command::Footer(const std::string& text) { app_->footer(text); }

Command Command::Subcommand(const std::string& name, const std::string& description) {
  return Command(app_->add_subcommand(name, description));
}

void Command::RequireSubcommand() { app_->require_subcommand(1); }

bool Command::Parsed() const { return app_->parsed(); }

CommandLine::CommandLine(const std::string& name, const std::string& description)
    : CommandLine(std::make_unique<CLI::App>(description, name), name) {}

CommandLine::CommandLine(std::unique_ptr<CLI::App> app, const std::string& name)
    : Command(app.get()), app_(std::move(app)), name_(name) {
  app_->formatter(std::make_shared<HelpFormatter>());
  // Replaces CLI11's help flag so its text matches the program's.
  app_->set_help_flag("-h,--help", "Show this help and exit");
}

CommandLine::~CommandLine() = default;

void CommandLine::Version() {
  app_->set_version_flag("--version", name_ + " " + QOR_VERSION, "Show the version and exit");
}

void CommandLine::HelpAll() {
  app_->set_help_all_flag("--help-all", "Show the help of every command and exit");
}

std::optional<int> CommandLine::Parse(int argc, char** argv) {
  try {
    app_->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11's exit prints the help, version or error and gives its code: 0 stays 0 and anything
    // else becomes kUsageError; no value means the program goes on.
    return app_->exit(e) == 0 ? 0 : kUsageError;
  }
  return std::nullopt;
}

// Any exception out of body is printed after the program's name and ends with status 1.
int RunMain(const char* program, const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: an unexpected failure ended the program\n", program);
  }
  return 1;
}

}  // namespace qor::cli
