#pragma once
// The shape every engine's receive and transmit handler shares.
#include <cstdint>
#include <exception>

#include "comm/errors/error_codes.hpp"
#include "comm/errors/exceptions.hpp"
#include "protocols/core/protocol_core.hpp"

namespace qor {

// Runs step(data, engine) for a message addressed to a transfer: under the
// record's lock, only while the record holds an Engine that is not done. A
// failure thrown from the step (the port, memory) ends the transfer through
// fail(data, engine, code), which must not throw.
template <typename Engine, typename IsDone, typename Step, typename Fail>
void RunEngineHandler(std::intptr_t lparam, IsDone is_done, Step step, Fail fail) {
  TProtocolData* data = ProtocolDataFromLParam(lparam);
  if (data == nullptr) return;
  platform::Locker lock(data->Lock);
  auto* engine = dynamic_cast<Engine*>(data->Engine.get());
  if (engine == nullptr || is_done(*engine)) return;
  try {
    step(*data, *engine);
  } catch (const EQORException& e) {
    fail(*data, *engine, e.ErrorCode());
  } catch (const std::exception&) {
    fail(*data, *engine, ecHandlerFault);
  }
}

}  // namespace qor
