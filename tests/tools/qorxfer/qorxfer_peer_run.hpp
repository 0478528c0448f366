#pragma once
// qorxfer at one end of a simulated line and a real peer program at the
// other: each in its own directory, our messages kept for the test.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/protocols/kermit/peer_process.hpp"
#include "tests/protocols/kermit/temp_dir.hpp"
#include "tests/protocols/kermit_receive/qorxfer_command.hpp"
#include "tools/linesim/line_simulator.hpp"

namespace qor::testing {

struct PeerRun {
  int ours = -1;  // exit statuses; -1: still running at the limit
  int peer = -1;
  std::string said;     // what qorxfer wrote on standard error
  std::string history;  // the history file it kept
};

// Runs our receiver (args after "receive --port LINE", with --dir ours and
// --history) against the peer sending from theirs; the receiver starts first.
inline PeerRun ReceiveFromPeer(const TempDir& dir, const std::filesystem::path& ours,
                               const std::filesystem::path& theirs,
                               const std::vector<std::string>& args,
                               const std::vector<std::string>& peer) {
  tools::LineSimulator line;
  const std::filesystem::path log = dir.Path() / "history.his";
  std::vector<std::string> argv = {"receive", "--port", line.EndA(), "--dir", ours.string(),
                                   "--history", log.string(), "--handshake-wait", "2"};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::filesystem::path home = dir.Path() / "us";
  std::filesystem::create_directories(home);
  PeerProcess us(Qorxfer(argv), home.string(), "");
  PeerProcess them(peer, theirs.string(), line.EndB());
  PeerRun run;
  run.ours = us.Wait(60000);
  run.peer = them.Wait(20000);
  run.said = TempDir::Read(home / "peer.log");
  run.history = TempDir::Read(log);
  return run;
}

}  // namespace qor::testing
