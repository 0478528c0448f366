// The ASCII receiver: what arrives goes into FileName, with the line-end
// translations, until a Ctrl-Z comes or the line stays quiet.
#include "comm/comport/com_port.hpp"
#include "comm/errors/error_codes.hpp"
#include "comm/ticks.hpp"
#include "protocols/ascii/ascii.hpp"
#include "protocols/ascii/ascii_frame.hpp"
#include "protocols/ascii/ascii_text.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/core/work_file.hpp"

namespace qor {

namespace {


// Every end of a receive, refused or finished, shows the last status before FinishProtocol.
void EndReports(TProtocolData& data) {
  ShowLastStatus(data);
  FinishProtocol(data);
}

std::uint8_t Start(TProtocolData& data, TAsciiData& ad) {
  // An empty path ends the transfer at once with ecNoFileName, and no file is opened.
  if (data.PathName[0] == '\0') {
    ReportProtocolError(data, ecNoFileName);
    EndReports(data);
    return raDone;
  }
  data.LogProc(data, lfReceiveStart);
  char name[kPathSize];
  CopyName(name, data.PathName.data());
  // The accept callback gets a copy of the path and may rewrite it; SetPathName then stores the
  // possibly changed name.
  if (!data.AcceptFileProc(data, name)) {
    // Refused: ends like a skipped file.
    FlushAsciiOutput(data);
    data.ProtocolStatus = psFileRejected;
    data.LogProc(data, lfReceiveSkip);
    EndReports(data);
    return raDone;
  }
  SetPathName(data, name);
  data.PrepareWritingProc(data);
  // PrepareWritingProc may report failure only through the status, so it is turned into an error
  // here, where the check below sees it.
  if (data.ProtocolStatus == psCantWriteFile && data.ProtocolError == 0) {
    data.ProtocolError = ecCantWriteFile;
  }
  if (data.ProtocolError != 0) {
    FlushAsciiOutput(data);
    // The error path goes through raFinished so that Finish closes the file and logs the failure.
    return raFinished;
  }
  data.FileOffset = 0;
  data.BlockNumber = 1;
  ad.Collected = 0;
  data.ForceStatus = true;
  // The timer is armed before any byte comes, so a sender that never starts also ends through the
  // timer, and Finish then sees FirstChar still true.
  ArmAsciiTimer(data, ad.EOFTimeout);
  ad.FirstChar = true;
  return raCollBlock;
}

std::uint8_t Collect(TProtocolData& data, TAsciiData& ad) {
  TQorCustomComPort& port = *data.ComPort;
  // A data event with nothing waiting changes nothing and does not restart the end-of-file wait.
  if (!port.InputReady()) return raCollBlock;
  // The end of the file is a quiet line, not a slow one: every arrival
  // starts the wait again.
  ArmAsciiTimer(data, ad.EOFTimeout);
  while (port.InputReady()) {
    const std::uint8_t c = port.ReadChar();
    if (ad.FirstChar) {
      // The transfer clock starts at the first byte, so the elapsed time leaves out the wait for
      // the sender.
      StartTickTimer(data.TransferTimer, kMaxTimerTicks, NowTicks());
      ad.FirstChar = false;
    }
    switch (CollectChar(data, ad, c)) {
      case TCollected::More:
        break;
      case TCollected::BlockFull:
        // The block goes out mid-burst; bytes still waiting stay in the port, and ReceiveGoesOn
        // asks for another Data step while they remain.
        return raWriteBlock;
      case TCollected::EndOfFile:
        // What follows the Ctrl-Z in the same burst is not part of the file.
        while (port.InputReady()) port.ReadChar();
        return raWriteBlock;
    }
  }
  return raCollBlock;
}

std::uint8_t WriteBlock(TProtocolData& data, TAsciiData& ad) {
  data.TransferredCount += ad.Collected;
  // ElapsedTicks is only updated once a byte has started TransferTimer.
  if (!ad.FirstChar) data.ElapsedTicks = NowTicks() - data.TransferTimer.StartTicks;
  data.WriteBlockProc(data, ad.Buffer.data(), ad.Collected);
  // After a failed write, Collected and FileOffset stay as they were and the transfer goes to
  // raFinished.
  if (data.ProtocolError == 0) {
    data.FileOffset += ad.Collected;
    ArmAsciiTimer(data, ad.EOFTimeout);
    data.ForceStatus = true;
    ad.Collected = 0;
  }
  // A block written without error goes back to collecting unless EndOfFile is set.
  return data.ProtocolError != 0 || ad.EndOfFile ? raFinished : raCollBlock;
}

std::uint8_t Finish(TProtocolData& data, const TAsciiData& ad) {
  // The line stayed quiet from the start: nothing was received, and an empty
  // file is no success.
  if (data.ProtocolError == 0 && ad.FirstChar) ReportProtocolError(data, ecFatalTimeout);
  data.FinishWritingProc(data);
  data.LogProc(data, data.ProtocolError != 0 ? lfReceiveFail : lfReceiveOk);
  EndReports(data);
  return raDone;
}

std::uint8_t ReceiveStep(TProtocolData& data, TAsciiData& ad, TAsciiEvent event) {
  switch (ad.State) {
    case raInitial:
      return Start(data, ad);
    case raCollBlock:
      // A timer event while collecting means the line stayed quiet: whatever is collected,
      // possibly nothing, is written and the receive ends.
      if (event == TAsciiEvent::Timer) {
        ad.EndOfFile = true;
        return raWriteBlock;
      }
      if (event == TAsciiEvent::Data) return Collect(data, ad);
      return raCollBlock;
    case raWriteBlock:
      return WriteBlock(data, ad);
    case raFinished:
      return Finish(data, ad);
    default:
      return raDone;
  }
}

bool ReceiveGoesOn(TProtocolData& data, const TAsciiData& ad, TAsciiEvent& next) {
  switch (ad.State) {
    case raCollBlock:
      next = TAsciiEvent::Data;
      // Collecting continues without a new event only while input waits; the write and finish
      // states need no event, and any other state stops.
      return data.ComPort->InputReady();
    case raWriteBlock:
    case raFinished:
      next = TAsciiEvent::Other;
      return true;
    default:
      return false;
  }
}

// Binds the receive step and continuation functions to raFinished and raDone for RunAsciiHandler.
constexpr TAsciiMachine kReceive{&ReceiveStep, &ReceiveGoesOn, raFinished, raDone};

}  // namespace

// Resets the receive to raInitial, so the next handler step runs Start; without an ASCII part
// nothing is changed.
void AsciiPrepareReceive(TProtocolData& data) {
  platform::Locker lock(data.Lock);
  TAsciiData* ad = AsciiPartToPrepare(data);
  if (ad == nullptr) return;
  ad->State = raInitial;
  ad->EndOfFile = false;
  ad->Collected = 0;
  ResetStatus(data);
  ShowFirstStatus(data);
}

void AsciiReceiveHandler(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
  RunAsciiHandler(kReceive, msg, wparam, lparam);
}

}  // namespace qor
