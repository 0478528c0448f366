// qorxfer: sends or receives files over a serial port with one of the
// library's file transfer protocols.
//   qorxfer send --port PORT --protocol P [options] FILE...
//   qorxfer receive --port PORT --protocol P --dir DIR [options]
// Exit status 0 only when every file went through; otherwise "error CODE:
// message" on standard error.
#include <string>
#include <string_view>
#include <vector>

#include "tools/command_line/command_line.hpp"
#include "tools/qorxfer/ascii_options.hpp"
#include "tools/qorxfer/protocol_names.hpp"
#include "tools/qorxfer/transfer.hpp"

namespace {

using qor::xfer::TransferOptions;

std::vector<std::string> ProtocolNames() {
  std::vector<std::string> names;
  for (const auto& [name, type] : qor::xfer::ProtocolsByName()) names.push_back(name);
  return names;
}

void AddCommonOptions(qor::cli::Command& command, TransferOptions& o) {
  command.Add("--port", o.port, "COMn of the port table, or a device path").Required();
  command.Add("--protocol", o.protocol_name, "Transfer protocol").Required().OneOf(ProtocolNames());
  command.Add("--baud", o.baud, "Line speed").ShowDefault();
  command
      .Add("--packet-length", o.packet_length,
           "Kermit: longest packet; above 94 long packets (up to 1024)")
      .Range(10, 1024)
      .ShowDefault();
  command.Add("--windows", o.windows, "Kermit: sliding window slots (0 or 1: none)")
      .Range(0, 27)
      .ShowDefault();
  command.Add("--check", o.check, "Kermit: block check type").OneOf({1, 2, 3}).ShowDefault();
  command
      .Add("--packet-timeout", o.packet_timeout,
           "Kermit: seconds the other side waits for a packet of ours")
      .Range(1, 94)
      .ShowDefault();
  command.Flag("--zmodem-8k", o.zmodem_8k, "Zmodem: blocks of 8192 bytes (both sides)");
  command.Flag("--escape-control", o.escape_control,
               "Zmodem: escape every control character, and ask the other side to");
  command.Flag("--recover", o.recover,
               "Zmodem: continue a file that was partly received before (the file "
               "CRC decides whether the bytes there are the start of it)");
  command.Flag("--skip-no-file", o.skip_no_file,
               "Zmodem: transfer only files that exist on the receiving side");
  command
      .AddChoice("--file-option", o.file_option,
                 "Zmodem: what to do with a file that exists on the receiving side "
                 "(on receive it replaces the sender's choice)",
                 {{"newer-longer", 1},
                  {"crc", 2},
                  {"append", 3},
                  {"clobber", 4},
                  {"newer", 5},
                  {"different", 6},
                  {"protect", 7}})
      .DefaultText("newer")
      .OnEach([&o](const std::string&) { o.file_option_given = true; });
  command
      .Add("--handshake-wait", o.handshake_wait,
           "Seconds to wait for the other side before asking again")
      .Range(0.1, 3600.0)
      .ShowDefault();
  command.Add("--retries", o.retries, "Errors in a row before giving up").ShowDefault();
  command.Add("--trace", o.trace_file, "Write a trace of every byte to this file");
  command.Add("--log", o.log_file, "Write the dispatch log to this file");
  command.Add("--history", o.history_file, "Append a line per file event to this file");
  command.Flag("--quiet", o.quiet, "No progress and no per-file lines");
  qor::xfer::AddAsciiOptions(command, o);
}

// The subcommand the command line names; empty for none (help, or a mistake).
std::string_view NamedCommand(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  return first == "send" || first == "receive" ? first : std::string_view{};
}

void AddSendOptions(qor::cli::Command& send, TransferOptions& o) {
  AddCommonOptions(send, o);
  send.Add("files", o.files, "Files to send").Required();
  send.Flag("--include-directory", o.include_directory, "Announce each file with its directory");
  send.Flag("--upcase-names", o.upcase_names, "Announce names in capitals");
}

void AddReceiveOptions(qor::cli::Command& receive, TransferOptions& o) {
  AddCommonOptions(receive, o);
  receive.Add("--dir", o.dir, "Directory for the received files").Required().ExistingDirectory();
  receive.Add("name", o.receive_name,
              "Xmodem and ASCII: the name to store the file under (the line carries none)");
  receive.Flag("--honor-directory", o.honor_directory,
               "Keep the directories the sender names (inside --dir)");
  receive
      .AddChoice("--on-exists", o.on_exists, "When a received file exists already",
                 {{"rename", qor::wfWriteRename},
                  {"fail", qor::wfWriteFail},
                  {"overwrite", qor::wfWriteAnyway}})
      .DefaultText("rename");
}

}  // namespace

int main(int argc, char** argv) {
  qor::cli::CommandLine app{"qorxfer - file transfer over a serial port"};
  app.RequireSubcommand();
  TransferOptions o;

  // Only the named subcommand gets its options: setting up some fifty options
  // costs more CPU than a short transfer's protocol work, and a program
  // started once per transfer pays it every time.
  const std::string_view named = NamedCommand(argc, argv);
  qor::cli::Command send = app.Subcommand("send", "Send files");
  if (named.empty() || named == "send") AddSendOptions(send, o);
  qor::cli::Command receive = app.Subcommand("receive", "Receive files");
  if (named.empty() || named == "receive") AddReceiveOptions(receive, o);

  if (const auto exit = app.Parse(argc, argv)) return *exit;
  o.direction = receive.Parsed() ? qor::xfer::Direction::Receive : qor::xfer::Direction::Send;
  o.protocol = qor::xfer::ProtocolsByName().at(o.protocol_name);
  return qor::xfer::RunTransfer(o);
}
