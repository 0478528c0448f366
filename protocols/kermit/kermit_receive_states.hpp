#pragma once
// The receive states and their actions, one round's worth each.
#include <cstdint>

#include "protocols/kermit/kermit_data.hpp"

namespace qor {

// Receive states follow the transmit states in KermitState.
enum TKermitReceiveState : std::uint8_t {
  rkInit = 21,  // arms the wait for the sender's Send-Init
  rkGetInit,    // waits for the Send-Init
  rkCollInit,   // takes the sender's parameters, answers with ours
  rkGetFile,    // waits for a file header (F) or the batch's end (B)
  rkCollFile,   // opens the announced file (or refuses it)
  rkGetData,    // waits for a data packet or the end of file
  rkCollData,   // writes the data, answers
  rkComplete,   // the last status, then the finish
  rkWaitCancel,  // numbered for the dispatch log; no path leads to it
  rkError,      // tells the peer, closes the file, logs the failure
  rkDone,       // nothing more to do
};

// Runs the action of the current receive state, on what the round collected.
void RunReceiveAction(TProtocolData& data);

// Arms the time-out for the sender's next packet.
void ArmHandshakeWait(TProtocolData& data);

}  // namespace qor
