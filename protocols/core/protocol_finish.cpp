// The end of every transfer: clean up, settle the final code, log and post it.
#include <string>

#include "comm/comport/com_port.hpp"
#include "comm/errors/error_codes.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/core/work_file.hpp"

namespace qor {

// Statuses that stand for a failure the engine has not reported as an error.
std::int32_t ErrorOfStatus(std::int32_t status) {
  switch (status) {
    case psFileRejected: return ecFileRejected;
    case psCantWriteFile: return ecCantWriteFile;
    case psTimeout: return ecFatalTimeout;
    case psProtocolError: return ecUnrecoverableEvent;
    case psCancelRequested: return ecCancelRequested;
    case psSequenceError: return ecSequenceError;
    case psAbortNoCarrier: return ecCarrierLost;
    case psAbort: return ecProtocolAborted;
    default: return 0;
  }
}

std::int32_t FailureCode(const TProtocolData& data) {
  if (data.LineFailure != 0) return data.LineFailure;
  return data.ProtocolError != 0 ? data.ProtocolError : ErrorOfStatus(data.ProtocolStatus);
}

namespace {

TDispatchLogKind LogKindOf(std::int32_t type) {
  if (type >= ptXmodem && type <= ptXmodem1KG) return dlkXModem;
  switch (type) {
    case ptYmodem:
    case ptYmodemG: return dlkYModem;
    case ptZmodem: return dlkZModem;
    case ptKermit: return dlkKermit;
    case ptAscii: return dlkAscii;
    case ptAscii + 1: return dlkBPlus;  // a type without an engine in this program
    default: return dlkNone;
  }
}

void Clean(TProtocolData& data, TQorBaseDispatcher* dispatcher) {
  for (std::int32_t* handle : {&data.TimeoutTrigger, &data.StatusTimerTrigger,
                               &data.OutBuffFreeTrigger, &data.OutBuffUsedTrigger,
                               &data.CarrierTrigger}) {
    if (*handle != 0 && dispatcher != nullptr) dispatcher->DeleteTrigger(*handle);
    *handle = 0;
  }
  if (dispatcher != nullptr) {
    // Whoever uses the port next hears of every byte again, however the
    // engine ended (a fault may leave it waiting for a whole block).
    if (data.AvailWanted != 1) dispatcher->SetAvailThreshold(1);
    data.AvailWanted = 1;
    dispatcher->RemoveProcHandler(data.HandlerEntry);
    // A notification already on its way then finds no record instead of
    // running the engine a second time.
    void* record = nullptr;
    if (dispatcher->GetUserSlot(record, 1) == 0 && record == &data) {
      dispatcher->SetUserSlot(nullptr, 1);
    }
  }
  if (data.Searching) {
    data.SearchRec = {};
    data.Searching = false;
  }
  if (data.FileOpen) CloseWorkFile(data);
}

}  // namespace

void FinishProtocol(TProtocolData& data) {
  platform::Locker lock(data.Lock);
  // The dispatcher, not the port's state: this may run in the dispatch thread.
  TQorBaseDispatcher* dispatcher = data.ComPort != nullptr ? data.ComPort->Dispatcher() : nullptr;
  Clean(data, dispatcher);
  // A lost line, not the cancel it brought about, ended the transfer.
  if (data.LineFailure != 0 &&
      (data.ProtocolError == 0 || data.ProtocolError == ecCancelRequested)) {
    data.ProtocolError = data.LineFailure;
  }
  if (data.ProtocolError == 0) data.ProtocolError = ErrorOfStatus(data.ProtocolStatus);
  // A file whose start was logged ends in the log too: as failed, with the
  // error that ended the transfer.
  if (data.FileLogPending >= 0 && data.ProtocolError != 0) data.LogProc(data, data.FileLogPending);
  data.FileLogPending = -1;
  // A file that failed on the way leaves the transfer failed, even when the
  // engine went on with the next files and ended well.
  if (data.ProtocolError == 0) data.ProtocolError = data.FirstFileFailure;
  if (dispatcher != nullptr && dispatcher->Logging()) {
    const std::string text = "ErrorCode:" + std::to_string(data.ProtocolError);
    dispatcher->AddLogEntry(LogKindOf(data.ProtocolType), dlsStatus,
                            reinterpret_cast<const std::uint8_t*>(text.data()),
                            static_cast<std::uint32_t>(text.size()), 0);
  }
  if (data.MessageWindow != platform::WindowHandle::None) {
    platform::PostMessage(data.MessageWindow, kMsgProtocolFinish,
                          static_cast<std::uintptr_t>(static_cast<std::intptr_t>(data.ProtocolError)),
                          reinterpret_cast<std::intptr_t>(&data));
  }
}

}  // namespace qor
