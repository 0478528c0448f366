#pragma once
// How the transmitter starts. A peer may still be talking when the transfer
// starts (a boot loader prints a line before it starts to receive, and loses
// whatever arrives meanwhile): the first Send-Init waits until the line has
// been quiet for a while, and has a short time-out of its own, so that one
// lost for any reason costs half a second rather than a whole time-out.
#include <cstdint>

#include "protocols/kermit/kermit_data.hpp"

namespace qor {

// Runs while the transmitter waits for a quiet line: true when the call is
// taken (what was heard is dropped), false once the wait is over or none
// was asked for and the state machine is to run.
bool AwaitQuietLine(TProtocolData& data, TKermitData& kd, std::uint32_t msg, std::uintptr_t wparam);

// Ticks to wait for the answer to the Send-Init about to go out.
std::int32_t SendInitTimeout(const TProtocolData& data, const TKermitData& kd);

}  // namespace qor
