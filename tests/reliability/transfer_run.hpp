#pragma once
// One file transfer across a simulated line between two programs: our
// transfer tool or the real peer at each end.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/reliability/transfer_programs.hpp"
#include "tools/linesim/line_simulator.hpp"

namespace qor::testing {

enum class End { Ours, Peer };

struct TransferSetup {
  const TransferProgram* program = nullptr;
  End sender = End::Ours;
  End receiver = End::Peer;
  tools::LineOptions line;
  std::string content;           // the file's bytes
  int limit_ms = 240000;         // for the transfer; then a program still running counts as hung
  int other_grace_ms = 20000;    // for the other program once one has ended
  bool receiver_first = false;   // the sender starts once the receiver waits on its line
  std::vector<std::string> our_extra;  // more options for our tool
  std::optional<std::string> existing;  // the receiver has the file already, with these bytes
  int interrupt_ours_after_ms = 0;  // then SIGTERM to our tool (0: none)
};

struct TransferResult {
  bool sender_hung = false;   // still running at the limit (and a grace after the other's end)
  bool receiver_hung = false;
  int sender_status = -1;
  int receiver_status = -1;
  bool identical = false;     // the receiver stored the file, byte for byte
  std::string received;       // what the receiver holds under the file's name
  double seconds = 0;         // from the sender's start until the receiver had ended
  double our_seconds = 0;     // from the sender's start until our tool had ended
  double peer_seconds = 0;    // from the sender's start until the peer had ended
  std::int64_t wire_bytes = 0;  // what the line carried from sender to receiver
  double sender_cpu = 0;      // CPU seconds, user and system
  double receiver_cpu = 0;
  long our_max_rss_kib = 0;   // the most memory our tool held at once
  std::string our_error;      // the last "error ..." line our tool wrote, if any

  bool Succeeded() const { return sender_status == 0 && receiver_status == 0; }
};

// A transfer of content by program between our tool (at the end named)
// and its peer on a clean line at 115200 baud with 2 ms of latency, the
// receiver started first, over in 60 s.
TransferSetup CleanLineSetup(const TransferProgram& program, End ours_sending,
                             const std::string& content);

TransferResult RunTransfer(const TransferSetup& setup);

}  // namespace qor::testing
