/*
 * Drives an ASCII transfer's state machine from window messages. RunAsciiHandler first handles
 * cancel and carrier loss by moving to the machine's finished state, and skips the steps when
 * PaceStatus returns true. It then maps the message to an event for RunSteps, which calls Step
 * repeatedly until it reaches Done or until GoesOn returns false. A step that throws goes to Fail,
 * which records an error and runs the finishing steps.
 */
#include "protocols/ascii/ascii_frame.hpp"

#include "comm/comport/com_port.hpp"
#include "comm/dispatcher/base_dispatcher.hpp"
#include "comm/errors/error_codes.hpp"
#include "protocols/core/engine_handler.hpp"
#include "protocols/core/protocol_core.hpp"

namespace qor {

namespace {

// The log sub-kind is this base plus the state number; for example, raInitial (8) logs as 237.
constexpr std::uint16_t kStateLogBase = 229;  // sub-kinds of the ASCII state names

bool Names(std::uintptr_t wparam, std::int32_t handle) {
  // A zero handle never matches, so an unset trigger is never mistaken for wparam 0.
  return handle != 0 && wparam == static_cast<std::uintptr_t>(handle);
}

TAsciiEvent EventOf(const TProtocolData& data, std::uint32_t msg, std::uintptr_t wparam) {
  switch (msg) {
    case 0:
      return TAsciiEvent::Start;
    case kMsgTriggerAvail:
      return TAsciiEvent::Data;
    case kMsgTriggerTimer:
      // A timer message for any other trigger becomes Other.
      return Names(wparam, data.TimeoutTrigger) ? TAsciiEvent::Timer : TAsciiEvent::Other;
    case kMsgTriggerStatus:
      // Free space is checked first, so it wins if both handles are equal.
      if (Names(wparam, data.OutBuffFreeTrigger)) return TAsciiEvent::OutFree;
      if (Names(wparam, data.OutBuffUsedTrigger)) return TAsciiEvent::OutEmpty;
      return TAsciiEvent::Other;
    default:
      return TAsciiEvent::Other;
  }
}

void LogState(TProtocolData& data, const TAsciiData& ad) {
  TQorBaseDispatcher* dispatcher = data.ComPort != nullptr ? data.ComPort->Dispatcher() : nullptr;
  if (dispatcher != nullptr && dispatcher->Logging()) {
    // Logged before each step, with the state that is about to run.
    dispatcher->AddLogEntry(dlkAscii, static_cast<std::uint16_t>(kStateLogBase + ad.State), 0);
  }
}

// The transfer ends early: the finished state reports it. The code is set
// here, not only mapped at the finish, so that the history says it failed.
void Abort(TProtocolData& data, TAsciiData& ad, const TAsciiMachine& machine,
           std::int32_t status, std::int32_t code) {
  data.ProtocolStatus = status;
  // The first error is kept, and only the status changes.
  if (data.ProtocolError == 0) data.ProtocolError = code;
  FlushAsciiOutput(data);
  // Only the state moves here; the handler's RunSteps then runs the finished step in the same
  // message.
  ad.State = machine.Finished;
}

void RunSteps(const TAsciiMachine& machine, TProtocolData& data, TAsciiData& ad,
              TAsciiEvent event) {
  for (;;) {
    LogState(data, ad);
    ad.State = machine.Step(data, ad, event);
    // Step's result is stored before the check, so GoesOn sees the new state.
    if (ad.State == machine.Done || !machine.GoesOn(data, ad, event)) return;
  }
}

// The port or memory failed inside a step: end the transfer the usual way.
void Fail(const TAsciiMachine& machine, TProtocolData& data, TAsciiData& ad,
          std::int32_t code) noexcept {
  // A transfer that is already done has nothing left to finish.
  if (ad.State == machine.Done) return;
  try {
    // A zero code becomes ecHandlerFault, so the history still records a failure.
    if (data.ProtocolError == 0) ReportProtocolError(data, code != 0 ? code : ecHandlerFault);
    ad.State = machine.Finished;
    RunSteps(machine, data, ad, TAsciiEvent::Other);
  } catch (...) {
    // If finishing throws as well, the state is forced to Done and the protocol is ended directly.
    ad.State = machine.Done;
    FinishProtocol(data);
  }
}

}  // namespace

void ArmAsciiTimer(TProtocolData& data, std::int32_t ticks) {
  data.ComPort->ArmTimerTrigger(data.TimeoutTrigger, ticks, true);
}

void FlushAsciiOutput(TProtocolData& data) {
  // Does nothing unless the port exists and is open.
  if (data.ComPort != nullptr && data.ComPort->OpenState() == cpsOpen) data.ComPort->ClearOutput();
}

TAsciiData* AsciiPartToPrepare(TProtocolData& data) {
  TAsciiData* ad = AsciiPart(data);
  // A record without an ASCII part reports ecNotSupported and yields nullptr, which callers must
  // check.
  if (ad == nullptr) ReportProtocolError(data, ecNotSupported);
  return ad;
}

void RunAsciiHandler(const TAsciiMachine& machine, std::uint32_t msg, std::uintptr_t wparam,
                     std::intptr_t lparam) {
  RunEngineHandler<TAsciiData>(
      lparam, [&](const TAsciiData& ad) { return ad.State == machine.Done; },
      [&](TProtocolData& data, TAsciiData& ad) {
        if (msg == kMsgProtocolCancel) {
          // This falls through to RunSteps, so the finished state runs at once.
          Abort(data, ad, machine, psCancelRequested, ecCancelRequested);
        } else if (msg == kMsgTriggerStatus && Names(wparam, data.CarrierTrigger)) {
          Abort(data, ad, machine, psAbortNoCarrier, ecCarrierLost);
        } else if (PaceStatus(data, msg, wparam)) {
          // The message is consumed without running any step.
          return;
        }
        RunSteps(machine, data, ad, EventOf(data, msg, wparam));
      },
      [&](TProtocolData& data, TAsciiData& ad, std::int32_t code) { Fail(machine, data, ad, code); });
}

}  // namespace qor
