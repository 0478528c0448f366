// qorxfer: sends or receives files over a serial port with one of the
// library's file transfer protocols.
//   qorxfer send --port PORT --protocol P [options] FILE...
//   qorxfer receive --port PORT --protocol P --dir DIR [options]
// Exit status 0 only when every file went through or was skipped as asked;
// otherwise "error CODE: message" on standard error (the help lists them).
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.hpp"
#include "tools/qorxfer/ascii_options.hpp"
#include "tools/qorxfer/protocol_names.hpp"
#include "tools/qorxfer/transfer.hpp"

namespace {

using qor::xfer::TransferOptions;

// Feeds the OneOf check on --protocol, listing the names in the order ProtocolsByName iterates.
std::vector<std::string> ProtocolNames() {
  std::vector<std::string> names;
  for (const auto& [name, type] : qor::xfer::ProtocolsByName()) names.push_back(name);
  return names;
}

// What a transfer prints and how it ends, for the help of every command.
constexpr const char* kFooter =
    "Output:\n"
    "  Progress and a line per file go to standard error: \"sending NAME, N bytes\",\n"
    "  \"sent NAME\", \"receiving NAME\", \"received NAME, N bytes\", \"skipped NAME\",\n"
    "  \"failed NAME: error CODE: message\"; a failure ends with \"error CODE:\n"
    "  message\". An interrupt (Ctrl-C) cancels the transfer and tells the other\n"
    "  side.\n"
    "\n"
    "Ports:\n"
    "  COMn names come from the port table (\"qorterm --list\" shows it). A port that\n"
    "  exists but may not be opened: join the group that owns the device (usually\n"
    "  dialout: \"sudo usermod -aG dialout $USER\") and log in again.\n"
    "\n"
    "Exit status:\n"
    "  0  every file went through, or was skipped as asked (a Zmodem --file-option\n"
    "     such as protect, --skip-no-file); a sender counts a file the receiver\n"
    "     skipped as skipped, since it cannot tell why\n"
    "  1  a file failed or was refused (a name that may not be stored, a link or\n"
    "     a directory in its place, an existing file with --on-exists fail), the\n"
    "     transfer failed or was cancelled, or a --trace, --log or --history file\n"
    "     could not be written; the \"failed\" and \"error\" lines say why\n"
    "  2  nothing was started: a mistake on the command line, a file to send that\n"
    "     cannot be read, a port that cannot be opened\n";

// The options every transfer has, in the first group of the help.
void AddLineOptions(qor::cli::Command& command, TransferOptions& o) {
  command.Add("--port", o.port, "COMn of the port table, or a device path such as /dev/ttyUSB0")
      .Value("PORT")
      .Required();
  // OneOf limits the value to names in ProtocolsByName, which is what lets Run look the name up
  // with at() without a missing-key throw.
  command.Add("--protocol", o.protocol_name, "Transfer protocol")
      .Required()
      .OneOf(ProtocolNames());
  command.Add("--baud", o.baud, "Line speed in bits per second")
      .Value("RATE")
      .Positive()
      .ShowDefault();
  // The labels map to the TParity values that RunTransfer hands to the port; it also picks 7 data
  // bits for any value but pNone.
  command
      .AddChoice("--parity", o.parity,
                 "Parity of the line; other than none it is a 7-bit line (7 data bits), and "
                 "Kermit asks for 8th-bit prefixing",
                 {{"none", qor::pNone},
                  {"even", qor::pEven},
                  {"odd", qor::pOdd},
                  {"mark", qor::pMark},
                  {"space", qor::pSpace}})
      .DefaultText("none");
  command
      .Add("--handshake-wait", o.handshake_wait,
           "Seconds to wait for the other side before asking again")
      .Value("SECONDS")
      .Range(0.1, 3600.0)
      .ShowDefault();
  command.Add("--retries", o.retries, "Errors in a row before giving up").ShowDefault();
  command.Add("--trace", o.trace_file, "Write a trace of every byte to this file")
      .WritableFile();
  command.Add("--log", o.log_file, "Write the dispatch log to this file").WritableFile();
  command.Add("--history", o.history_file, "Append a line per file event to this file")
      .WritableFile();
  command.Flag("--quiet", o.quiet, "No progress and no per-file lines");
}

// Each protocol's own options, a group each.
void AddProtocolOptions(qor::cli::Command& command, TransferOptions& o) {
  command.Group("Kermit");
  command
      .Add("--packet-length", o.packet_length,
           "Longest packet; above 94 long packets are used")
      .Range(10, 1024)
      .ShowDefault();
  // The limit of 27 is the largest value passed on to SetKermitMaxWindows.
  command.Add("--windows", o.windows, "Sliding window slots; 0 or 1 means none")
      .Range(0, 27)
      .ShowDefault();
  // Configure maps 3 to bcmCrcK, 2 to bcmChecksum2 and anything else to bcmChecksum; OneOf ensures
  // only these three arrive.
  command
      .Add("--check", o.check,
           "Block check: 1 a one-byte checksum, 2 a two-byte checksum, 3 a CRC")
      .OneOf({1, 2, 3})
      .ShowDefault();
  command
      .Add("--packet-timeout", o.packet_timeout,
           "Seconds the other side waits for a packet of ours")
      .Value("SECONDS")
      .Range(1, 94)
      .ShowDefault();

  command.Group("Zmodem");
  command.Flag("--zmodem-8k", o.zmodem_8k, "Blocks of 8192 bytes (the other side needs it too)");
  command.Flag("--escape-control", o.escape_control,
               "Escape every control character, and ask the other side to");
  command.Flag("--recover", o.recover,
               "Continue a file that was partly received before (the file's CRC decides "
               "whether the bytes there are the start of it)");
  command.Flag("--skip-no-file", o.skip_no_file,
               "Transfer only files that exist on the receiving side");
  // The numbers are cast straight to TZmodemFileOptions in Configure, so they must match that
  // enum; "newer" here and the default of 5 in TransferOptions must stay in step.
  command
      .AddChoice("--file-option", o.file_option,
                 "What to do with a file that exists on the receiving side: replace it if "
                 "the new one is newer or longer (newer-longer), if the CRCs differ (crc), "
                 "always (clobber), if newer (newer), if size or date differ (different), "
                 "never (protect), or append to it (append). On receive this replaces "
                 "what the sender asked for",
                 {{"newer-longer", 1},
                  {"crc", 2},
                  {"append", 3},
                  {"clobber", 4},
                  {"newer", 5},
                  {"different", 6},
                  {"protect", 7}})
      .DefaultText("newer")
      .OnEach([&o](const std::string&) { o.file_option_given = true; });
  // The ASCII group is added last, so it comes after Kermit and Zmodem in the help.
  qor::xfer::AddAsciiOptions(command, o);
}

// The subcommand the command line names; empty for none (help, or a mistake).
std::string_view NamedCommand(int argc, char** argv) {
  // Only argv[1] is looked at: when the subcommand is not the first argument, the result is empty
  // and Run sets up both subcommands, as it does for help.
  const std::string_view first = argc > 1 ? argv[1] : "";
  return first == "send" || first == "receive" ? first : std::string_view{};
}

// The line and protocol options go between the sender-only flags and the quiet start, which fixes
// the order of the groups in the send help.
void AddSendOptions(qor::cli::Command& send, TransferOptions& o) {
  send.Usage("--port PORT --protocol NAME [OPTIONS] FILE...");
  // Required makes parsing fail without a file; how many files a protocol takes is checked later,
  // by NameUnnamedFile for Xmodem.
  send.Add("FILE", o.files, "Files to send; Xmodem and ASCII send one").Required();
  AddLineOptions(send, o);
  send.Flag("--include-directory", o.include_directory, "Announce each file with its directory");
  send.Flag("--upcase-names", o.upcase_names, "Announce names in capitals");
  AddProtocolOptions(send, o);
  // A sender's own, at the end of the Kermit group.
  send.Group("Kermit");
  send.Add("--quiet-start", o.quiet_start_ms,
           "Milliseconds the line must be quiet before the first packet; what the "
           "receiver prints meanwhile is skipped, for 2000 ms at most in all. 0 starts "
           "at once")
      .Value("MS")
      .Range(0, 2000)
      .ShowDefault();
}

void AddReceiveOptions(qor::cli::Command& receive, TransferOptions& o) {
  receive.Usage("--port PORT --protocol NAME --dir DIR [OPTIONS] [NAME]");
  // Optional at parse time, and then checked only for Xmodem and ASCII: an empty name there stops
  // the run with ecNoFileName before the port opens.
  receive.Add("NAME", o.receive_name,
              "Xmodem and ASCII: the name to store the file under in DIR, as the line "
              "carries none");
  AddLineOptions(receive, o);
  // ExistingDirectory rejects a missing directory at parse time, so a mistake here exits with
  // status 2 before anything opens.
  receive.Add("--dir", o.dir, "Directory for the received files; nothing is stored outside it")
      .Required()
      .ExistingDirectory();
  receive.Flag("--honor-directory", o.honor_directory,
               "Keep the directories the sender names (inside --dir)");
  // Each label maps to a TWriteFailAction that Configure passes to SetWriteFailAction; the default
  // wfWriteRename in TransferOptions matches "rename".
  receive
      .AddChoice("--on-exists", o.on_exists,
                 "When a received file exists already: store it under a new name, fail, "
                 "or overwrite the old one",
                 {{"rename", qor::wfWriteRename},
                  {"fail", qor::wfWriteFail},
                  {"overwrite", qor::wfWriteAnyway}})
      .DefaultText("rename");
  AddProtocolOptions(receive, o);
}

int Run(int argc, char** argv) {
  qor::cli::CommandLine app{
      "qorxfer",
      "Sends or receives files over a serial port with one of the library's "
      "protocols: kermit, xmodem, xmodem-crc, xmodem-1k, xmodem-1kg, ymodem, "
      "ymodem-g, zmodem, ascii. Xmodem and ASCII carry no file name; the "
      "receiver names the file. \"qorxfer send --help\" and \"qorxfer receive --help\" "
      "list each command's options."};
  app.Version();
  app.Usage("send --port PORT --protocol NAME [OPTIONS] FILE...");
  app.Usage("receive --port PORT --protocol NAME --dir DIR [OPTIONS] [NAME]");
  app.Footer(kFooter);
  // Without a subcommand the run cannot go on, because RunTransfer needs the direction that one of
  // the two sets.
  app.RequireSubcommand();
  TransferOptions o;

  // Only the named subcommand gets its options: setting up some fifty options
  // costs more CPU than a short transfer's protocol work, and a program
  // started once per transfer pays it every time.
  const std::string_view named = NamedCommand(argc, argv);
  // Both subcommands are always created so that they are known and listed; only their options
  // depend on the named one.
  qor::cli::Command send = app.Subcommand("send", "Send files over a serial port");
  if (named.empty() || named == "send") AddSendOptions(send, o);
  qor::cli::Command receive =
      app.Subcommand("receive", "Receive files over a serial port into a directory");
  if (named.empty() || named == "receive") AddReceiveOptions(receive, o);
  // Asks for a help that shows every subcommand, which is why both get their options when none is
  // named.
  app.HelpAll();

  // Parse hands back an exit status when the run should end here, as for help, version or a
  // command-line mistake; an empty result means go on.
  if (const auto exit = app.Parse(argc, argv)) return *exit;
  // Exactly one subcommand has been parsed at this point, so anything but receive is send.
  o.direction = receive.Parsed() ? qor::xfer::Direction::Receive : qor::xfer::Direction::Send;
  // The name has passed OneOf, so at() finds it; the numeric protocol is derived here rather than
  // by the parser.
  o.protocol = qor::xfer::ProtocolsByName().at(o.protocol_name);
  return qor::xfer::RunTransfer(o);
}

}  // namespace

int main(int argc, char** argv) {
  // The run is passed to RunMain as a callable, so it is RunMain that calls Run and gives its exit
  // status back to main.
  return qor::cli::RunMain("qorxfer", [&] { return Run(argc, argv); });
}
