/*
 * Builds the argument vectors that start an external Kermit receiver for a test. G-Kermit gets
 * every setting as command-line options and talks on its standard input and output. C-Kermit
 * instead gets a script written into dir, which sets the line, parity, locking shifts, packet
 * length and windows and then receives. C-Kermit is started with "+" and the script's path.
 */
#include "tests/protocols/kermit/kermit_peers.hpp"

#include <fstream>

namespace qor::testing {

std::vector<std::string> GkermitReceive(const ReceiverOptions& options) {
  std::vector<std::string> argv = {"gkermit", "-q", "-i",  "-P", "-w", "-e",
                                   std::to_string(options.packet_length), "-S", "-b", "5"};
  // "-p s" is space parity; it is added only for a seven-bit line, so the peer asks for 8th-bit
  // prefixing.
  if (options.seven_bit) argv.insert(argv.end(), {"-p", "s"});
  argv.push_back("-r");
  // An empty as_name leaves "-a" out, and the receiver keeps the sender's name.
  if (!options.as_name.empty()) argv.insert(argv.end(), {"-a", options.as_name});
  return argv;
}

std::vector<std::string> CkermitReceive(const ReceiverOptions& options, const std::string& dir,
                                        const std::string& line) {
  const std::string script = dir + "/receive.ksc";
  // The temporary stream is flushed and closed at the end of this statement, so the script is
  // complete before the command line is returned. An explicit parity wins over seven_bit, which
  // means space; otherwise the parity is none. An empty locking_shift writes no line, so C-Kermit
  // keeps its own default. The exit codes after "receive" let the caller read success from the
  // process status.
  std::ofstream(script) << "set line " << line << "\n"
                        << "set carrier-watch off\n"
                        << "set modem type none\n"
                        << "set flow none\n"
                        << "set parity "
                        << (!options.parity.empty() ? options.parity
                                                    : options.seven_bit ? "space" : "none")
                        << "\n"
                        << (options.locking_shift.empty()
                                ? ""
                                : "set transfer locking-shift " + options.locking_shift + "\n")
                        << "set file type binary\n"
                        << "set file names literal\n"
                        << "set file collision overwrite\n"
                        << "set protocol kermit {} {} {}\n"
                        << "set exit hangup off\n"
                        << "set receive packet-length " << options.packet_length << "\n"
                        << "set window " << options.windows << "\n"
                        << "receive " << options.as_name << "\n"
                        << "if fail exit 1\n"
                        << "exit 0\n";
  // "+" is followed by the script path and nothing else; every setting lives in the script.
  return {"kermit", "+", script};
}

}  // namespace qor::testing
