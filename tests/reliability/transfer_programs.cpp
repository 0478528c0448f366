/*
 * Builds the table of transfer programs that the reliability tests run against. Each
 * TransferProgram pairs the options given to our tool with two factories that return the peer's
 * command line: one for receiving, one for sending. Kermit entries drive C-Kermit, through a
 * generated script when it sends and through CkermitReceive when it receives. X-, Y- and Zmodem
 * entries run the lrzsz programs under an exit shim, and the ascii entry uses cat. The shared
 * table is built once on first use and looked up by name; KermitProgram and WizardKermitProgram
 * build Kermit entries with chosen settings.
 */
#include "tests/reliability/transfer_programs.hpp"

#include <fstream>
#include <stdexcept>

#include "tests/protocols/kermit/kermit_peers.hpp"

namespace qor::testing {

namespace {

// Built with only the first three numbers, as in {1024, 4, 3}, so parity falls back to "none" and
// the locking-shift setting stays empty.
struct KermitSettings {
  int packet_length;
  int windows;
  int check;
  std::string parity = "none";
  std::string locking_shift = "";  // C-Kermit's setting (empty: its default, on)
};

// The same settings go to our tool, so both ends ask for the same packet length, window count,
// block check and parity.
std::vector<std::string> KermitOptions(const KermitSettings& k) {
  return {"--protocol", "kermit", "--packet-length", std::to_string(k.packet_length),
          "--windows",  std::to_string(k.windows), "--check", std::to_string(k.check),
          "--parity",   k.parity};
}

// The returned function writes send.ksc into the run's directory and runs "kermit + script". "if
// fail exit 1" makes a failed send show up as a nonzero exit status, not as a silent 0.
std::function<std::vector<std::string>(const std::string&, const std::string&, const std::string&)>
CkermitSend(const KermitSettings& k) {
  return [k](const std::string& file, const std::string& dir, const std::string& line) {
    const std::string script = dir + "/send.ksc";
    std::ofstream(script) << "set line " << line << "\n"
                          << "set carrier-watch off\nset modem type none\nset flow none\n"
                          << "set parity " << k.parity << "\n"
                          << (k.locking_shift.empty()
                                  ? ""
                                  : "set transfer locking-shift " + k.locking_shift + "\n")
                          << "set file type binary\nset file names literal\n"
                          << "set protocol kermit {} {} {}\nset exit hangup off\n"
                          << "set send packet-length " << k.packet_length << "\n"
                          << "set receive packet-length " << k.packet_length << "\n"
                          << "set window " << k.windows << "\n"
                          << "set block-check " << k.check << "\n"
                          << "send " << file << "\nif fail exit 1\nexit 0\n";
    return std::vector<std::string>{"kermit", "+", script};
  };
}

// Only packet length, windows, parity and locking shift are passed on; the receiving side's
// command comes from CkermitReceive.
std::function<std::vector<std::string>(const std::string&, const std::string&)> CkermitReceiver(
    const KermitSettings& k) {
  return [k](const std::string& dir, const std::string& line) {
    ReceiverOptions options;
    options.packet_length = k.packet_length;
    options.windows = k.windows;
    options.parity = k.parity;
    options.locking_shift = k.locking_shift;
    return CkermitReceive(options, dir, line);
  };
}

TransferProgram Kermit(std::string name, const KermitSettings& k) {
  return {std::move(name), KermitOptions(k), {}, CkermitReceiver(k), CkermitSend(k), true};
}

// lrzsz's programs on the line, with their exit flush kept from throwing away
// their last bytes (a pseudo-terminal pitfall, not a line fault).
std::vector<std::string> Lrzsz(std::vector<std::string> args) {
  // The peer's arguments follow env and the preload setting, so {"rb", "-q", "-b"} runs as env
  // LD_PRELOAD=<shim> rb -q -b.
  std::vector<std::string> argv = {"env", std::string("LD_PRELOAD=") + PEER_EXIT_SHIM};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::function<std::vector<std::string>(const std::string&, const std::string&)> LrzszReceive(
    std::vector<std::string> args) {
  // The directory and line arguments are ignored; the command is the same for every run.
  return [args](const std::string&, const std::string&) { return Lrzsz(args); };
}

std::function<std::vector<std::string>(const std::string&, const std::string&, const std::string&)>
LrzszSend(std::vector<std::string> args) {
  // The file to send is always appended last, after the program's own flags.
  return [args](const std::string& file, const std::string&, const std::string&) {
    std::vector<std::string> argv = args;
    argv.push_back(file);
    return Lrzsz(argv);
  };
}

}  // namespace

const std::vector<TransferProgram>& TransferPrograms() {
  // A function-local static is initialised once, even when several test threads call this at the
  // same time. Pointers into it, such as those the interrupt test keeps, stay valid for the whole
  // run.
  static const std::vector<TransferProgram> programs = {
      Kermit("kermit", {1024, 4, 3}),
      {"xmodem1k", {"--protocol", "xmodem-1k"}, {"data.bin"},
       LrzszReceive({"rx", "-q", "-b", "-c", "data.bin"}), LrzszSend({"sx", "-q", "-b", "-k"})},
      {"ymodem", {"--protocol", "ymodem"}, {}, LrzszReceive({"rb", "-q", "-b"}),
       LrzszSend({"sb", "-q", "-b", "-k"})},
      {"zmodem", {"--protocol", "zmodem"}, {}, LrzszReceive({"rz", "-q", "-b"}),
       LrzszSend({"sz", "-q", "-b"})},
      {"ascii", {"--protocol", "ascii"}, {"--eof-timeout", "3", "data.bin"},
       [](const std::string&, const std::string&) {
         // exec replaces the shell with cat, so the redirect into data.bin stays and a signal goes
         // straight to cat.
         return std::vector<std::string>{"sh", "-c", "exec cat > data.bin"};
       },
       [](const std::string& file, const std::string&, const std::string&) {
         return std::vector<std::string>{"cat", file};
       }},
  };
  return programs;
}

// A linear search by name. An unknown name throws std::out_of_range with the name in its message.
const TransferProgram& TransferProgramNamed(const std::string& name) {
  for (const TransferProgram& p : TransferPrograms()) {
    if (p.name == name) return p;
  }
  throw std::out_of_range("no transfer program " + name);
}

// Each call builds a fresh program by value. Parity and locking shift are passed through as given.
TransferProgram KermitProgram(const std::string& name, int packet_length, int windows, int check,
                              const std::string& parity, const std::string& locking_shift) {
  return Kermit(name, {packet_length, windows, check, parity, locking_shift});
}

const TransferProgram& WizardKermitProgram() {
  // Built once: 80-byte packets, one window and block check 1.
  static const TransferProgram program = Kermit("kermit80", {80, 1, 1});
  return program;
}

}  // namespace qor::testing
