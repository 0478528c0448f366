#pragma once
// How each protocol is run across a line: our transfer tool's options and the
// command lines of the real peer programs at the other end.
#include <functional>
#include <string>
#include <vector>

namespace qor::testing {

struct TransferProgram {
  std::string name;
  std::vector<std::string> our_options;
  std::vector<std::string> our_receive_options;  // e.g. the name a file without one gets
  // The peer receiving into dir, or sending file; line is the path of its
  // port (only a peer that opens the line itself uses it).
  std::function<std::vector<std::string>(const std::string& dir, const std::string& line)>
      peer_receive;
  std::function<std::vector<std::string>(const std::string& file, const std::string& dir,
                                         const std::string& line)>
      peer_send;
  bool peer_opens_line = false;  // the peer opens the line by name (else it is its stdio)
};

// Kermit (1024-byte packets, 4 windows, check 3, C-Kermit), Xmodem-1K, Ymodem
// and Zmodem (lrzsz), and plain ASCII (cat), in that order.
const std::vector<TransferProgram>& TransferPrograms();

// One of those by its name; throws std::out_of_range for another.
const TransferProgram& TransferProgramNamed(const std::string& name);

// Kermit with the recovery wizard's settings (80-byte packets, check 1, no
// windows) against C-Kermit with the same.
const TransferProgram& WizardKermitProgram();

// Kermit with these settings on both sides; parity (none, even, odd, mark,
// space) other than none makes both use a 7-bit line; C-Kermit's locking
// shifts on or off (empty: its default, on).
TransferProgram KermitProgram(const std::string& name, int packet_length, int windows, int check,
                              const std::string& parity, const std::string& locking_shift = "");

}  // namespace qor::testing
