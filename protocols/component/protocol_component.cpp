// The protocol component: engine selection, starting and cancelling, and the
// message window through which the engines' reports become events.
#include "protocols/component/protocol_component.hpp"

#include <algorithm>
#include <cstring>

#include "comm/dispatcher/dispatcher_registry.hpp"
#include "comm/errors/check_result.hpp"
#include "comm/errors/error_codes.hpp"
#include "comm/errors/error_text.hpp"
#include "comm/errors/exceptions.hpp"
#include "comm/platform/exception_display.hpp"
#include "protocols/component/engine_table.hpp"
#include "protocols/xymodem/xymodem.hpp"
#include "protocols/core/protocol_core.hpp"
#include "protocols/kermit/kermit.hpp"

namespace qor {

namespace {

// Searches the direct children first and then each child's subtree, and returns the first T whose
// Protocol() is null, so a display or log already bound to a protocol is passed over.
template <class T>
T* FindUnattached(TQorBaseComponent* root) {
  if (root == nullptr) return nullptr;
  for (TQorBaseComponent* c : root->Components()) {
    if (auto* found = dynamic_cast<T*>(c); found != nullptr && found->Protocol() == nullptr) {
      return found;
    }
  }
  for (TQorBaseComponent* c : root->Components()) {
    if (T* found = FindUnattached<T>(c)) return found;
  }
  return nullptr;
}

std::string TextOf(const std::array<char, kPathSize>& field) { return field.data(); }

// Text longer than kPathSize - 1 characters is cut to that length, and the field always ends with
// a NUL.
void CopyText(std::array<char, kPathSize>& field, const std::string& text) {
  const std::size_t n = std::min(text.size(), kPathSize - 1);
  std::memcpy(field.data(), text.data(), n);
  field[n] = '\0';
}

}  // namespace

std::int32_t TQorCustomProtocol::Check(std::int32_t code) {
  // A nonzero code goes to CheckResult as a negative value, so 5 and -5 both reach it as -5; the
  // code given is returned unchanged.
  if (code != 0) CheckResult(this, code < 0 ? code : -code);
  return code;
}

TQorCustomProtocol::TQorCustomProtocol(TQorBaseComponent* owner) : TQorBaseComponent(owner) {
  Check(InitProtocolData(data_, nullptr, 0));
  data_->HandshakeWait = 182;
  data_->HandshakeRetry = 10;
  data_->TransmitTimeout = 1092;
  data_->FinishWait = 364;
  data_->TurnDelay = 0;
  data_->Overhead = 0;
  data_->UpcaseFileNames = true;
  data_->Options = 0;
  // Port, status display and log are taken from the owner before the message window exists.
  AttachFromOwner();
  window_ = platform::CreateMessageWindow(
      [this](std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
        return WindowProc(msg, wparam, lparam);
      });
  if (window_ == platform::WindowHandle::None) {
    throw EInternal(ecWindowClass);
  }
  // The engines report through this window, and WindowProc turns those reports into events.
  SetMessageWindow(*data_, window_);
  // No engine is built until SetProtocolType is called.
  protocol_type_ = ptNoProtocol;
}

TQorCustomProtocol::~TQorCustomProtocol() {
  // A running transfer stops here: the engine leaves the dispatcher and the
  // port no longer calls back.
  if (data_ && data_->HandlerEntry != nullptr && com_port_ != nullptr &&
      com_port_->Dispatcher() != nullptr) {
    try {
      // The transfer is cancelled before its handler leaves the dispatcher, and the engine data is
      // released last because both still use it.
      CancelTransfer();
      com_port_->Dispatcher()->RemoveProcHandler(data_->HandlerEntry);
    } catch (...) {
      platform::HandleCurrentException();
    }
  }
  // Without this, a later close of the port would call PortStateChanged with a destroyed protocol.
  if (com_port_ != nullptr) com_port_->RemovePortWatch(&TQorCustomProtocol::PortStateChanged);
  platform::DestroyMessageWindow(window_);
  ReleaseEngine();
  DoneProtocolData(data_);
}

void TQorCustomProtocol::AttachFromOwner() {
  TQorBaseComponent* owner = Owner();
  if (owner == nullptr) return;
  // The port comes from LocateComPort, while the display and log are the first ones not yet bound
  // to a protocol.
  SetComPort(LocateComPort(owner));
  if (auto* display = FindUnattached<TQorAbstractStatus>(owner)) SetStatusDisplay(display);
  if (auto* log = FindUnattached<TQorProtocolLog>(owner)) SetProtocolLog(log);
}

void TQorCustomProtocol::Notification(TQorBaseComponent* component, TOperation operation) {
  TQorBaseComponent::Notification(component, operation);
  // A removed component is cleared from whichever slot holds it; for the port the engine record's
  // copy is cleared too, so the engines stop using it.
  if (operation == TOperation::opRemove) {
    if (component == com_port_) {
      com_port_ = nullptr;
      qor::SetComPort(*data_, nullptr);
    }
    if (component == status_display_) status_display_ = nullptr;
    if (component == protocol_log_) protocol_log_ = nullptr;
    return;
  }
  // For a sibling being inserted, only empty slots are filled, and a display or log already bound
  // to another protocol is skipped.
  if (component->Owner() != Owner() || component == this) return;
  if (com_port_ == nullptr) {
    if (auto* port = dynamic_cast<TQorCustomComPort*>(component)) SetComPort(port);
  }
  if (status_display_ == nullptr) {
    if (auto* d = dynamic_cast<TQorAbstractStatus*>(component); d && d->Protocol() == nullptr) {
      SetStatusDisplay(d);
    }
  }
  if (protocol_log_ == nullptr) {
    if (auto* l = dynamic_cast<TQorProtocolLog*>(component); l && l->Protocol() == nullptr) {
      SetProtocolLog(l);
    }
  }
}

// Each attachment asks to be told when the other component goes, so that no
// pointer outlives it (an owner frees its components without telling siblings).
void TQorCustomProtocol::SetComPort(TQorCustomComPort* port) {
  if (com_port_ != nullptr && com_port_ != port) RemoveFreeNotification(com_port_);
  com_port_ = port;
  if (port != nullptr) FreeNotification(port);
  qor::SetComPort(*data_, port);
}

void TQorCustomProtocol::SetStatusDisplay(TQorAbstractStatus* display) {
  if (status_display_ != nullptr && status_display_ != display) {
    RemoveFreeNotification(status_display_);
  }
  status_display_ = display;
  if (display != nullptr) {
    FreeNotification(display);
    // Binding the display to this protocol makes FindUnattached pass it over for other protocols.
    display->SetProtocol(this);
  }
}

void TQorCustomProtocol::SetProtocolLog(TQorProtocolLog* log) {
  if (protocol_log_ != nullptr && protocol_log_ != log) RemoveFreeNotification(protocol_log_);
  protocol_log_ = log;
  if (log != nullptr) {
    FreeNotification(log);
    log->SetProtocol(this);
  }
}

// ---------------------------------------------------------------- engines

void TQorCustomProtocol::ReleaseEngine() {
  // Done runs only when EngineFor gives a table; Engine is reset in every case afterwards.
  if (data_->Engine == nullptr) return;
  if (const TEngineEntry* engine = EngineFor(protocol_type_)) engine->Done(*data_);
  data_->Engine.reset();
}

std::int32_t TQorCustomProtocol::InitEngine(TProtocolType type) {
  const TEngineEntry* engine = EngineFor(type);
  // ptNoProtocol has no table, and having no engine counts as success.
  if (engine == nullptr) return 0;
  const std::int32_t result = engine->Init(*data_, type);
  if (result != 0) return result;
  // A freshly built engine starts from its own defaults, so the stored Kermit properties are
  // pushed into it in turn; the first nonzero result stops the chain and is returned.
  if (type == ptKermit) {
    std::int32_t r = ApplyKermitMaxLen();
    const std::uint32_t windows = kermit_max_windows_;
    if (r == 0) r = qor::SetKermitMaxWindows(*data_, windows);
    if (r == 0) r = qor::SetKermitSWCTurnDelay(*data_, kermit_swc_turn_delay_);
    if (r == 0) r = qor::SetKermitTimeoutSecs(*data_, kermit_timeout_secs_);
    if (r == 0) r = qor::SetKermitPadding(*data_, kermit_pad_character_, kermit_pad_count_);
    if (r == 0) r = qor::SetKermitTerminator(*data_, kermit_terminator_);
    if (r == 0) r = qor::SetKermitCtlPrefix(*data_, kermit_ctl_prefix_);
    if (r == 0) r = qor::SetKermitHibitPrefix(*data_, kermit_highbit_prefix_);
    if (r == 0) r = qor::SetKermitRepeatPrefix(*data_, kermit_repeat_prefix_);
    if (r == 0) r = qor::SetKermitQuietStart(*data_, kermit_quiet_start_);
    if (r == 0) r = qor::SetKermitHighestCheck(*data_, CheckTypeChar(kermit_highest_check_));
    return r;
  }
  // Every type whose value lies between ptXmodem and ptYmodemG gets the stored block wait.
  if (type >= ptXmodem && type <= ptYmodemG) {
    return qor::SetXYmodemBlockWait(*data_, xymodem_block_wait_);
  }
  if (type == ptZmodem) return ApplyZmodemOptions();
  if (type == ptAscii) return ApplyAsciiOptions();
  return 0;
}

void TQorCustomProtocol::SetProtocolType(TProtocolType type) {
  // Setting the current type again does nothing, except while loading, when the engine is rebuilt
  // so that the stored options reach it.
  if (type == protocol_type_ && !IsLoading()) return;
  ReleaseEngine();
  const std::int32_t result = InitEngine(type);
  if (result != 0) {
    // The old engine's data is gone; a later change must not release it again.
    data_->Engine.reset();
    Check(result);
  }
  protocol_type_ = type;
}

void TQorCustomProtocol::SetBlockCheckMethod(TBlockCheckMethod method) {
  // The change is ignored during a transfer or when the method is already in use.
  if (method == BlockCheckMethod() || InProgress()) return;
  switch (protocol_type_) {
    case ptXmodem:
      // Xmodem moves between checksum and CRC by changing the protocol type, which rebuilds the
      // engine.
      if (method == bcmCrc16) SetProtocolType(ptXmodemCRC);
      break;
    case ptXmodemCRC:
      if (method == bcmChecksum) SetProtocolType(ptXmodem);
      break;
    case ptZmodem:
      if (method == bcmCrc16 || method == bcmCrc32) data_->BlockCheckMethod = method;
      break;
    case ptKermit:
      if ((method == bcmChecksum || method == bcmChecksum2 || method == bcmCrcK) &&
          data_->Engine != nullptr) {
        // Kermit's checksum maps to '1', checksum2 to '2' and crcK to '3'; any other method, or a
        // missing engine, leaves it unchanged.
        data_->EngineAs<TKermitData>().LocalParams.CheckType =
            method == bcmChecksum ? '1' : method == bcmChecksum2 ? '2' : '3';
        data_->BlockCheckMethod = method;
      }
      break;
    default:
      break;
  }
}

TBlockCheckMethod TQorCustomProtocol::BlockCheckMethod() const {
  // Only the low byte of the stored value is the method.
  return static_cast<TBlockCheckMethod>(data_->BlockCheckMethod & 0xFF);
}

void TQorCustomProtocol::SetOption(std::uint32_t bit, bool on) {
  if (on) {
    data_->Options |= bit;
  } else {
    data_->Options &= ~bit;
  }
}

// ---------------------------------------------------------------- names

std::string TQorCustomProtocol::DestinationDirectory() const {
  return TextOf(data_->DestinationDirectory);
}

void TQorCustomProtocol::SetDestinationDirectory(const std::string& dir) {
  CopyText(data_->DestinationDirectory, dir);
}

std::string TQorCustomProtocol::FileMask() const { return TextOf(data_->SearchMask); }

void TQorCustomProtocol::SetFileMask(const std::string& mask) { CopyText(data_->SearchMask, mask); }

std::string TQorCustomProtocol::FileName() const { return TextOf(data_->PathName); }

void TQorCustomProtocol::SetFileName(const std::string& name) {
  // While a file is open the name is left unchanged.
  if (data_->FileOpen) return;  // a transfer is using it
  const std::string cut = name.substr(0, kPathSize - 1);
  // A name with a slash or backslash is taken as a full path; any other name is joined to the
  // destination directory. For example, "in" and "a.txt" give "in/a.txt", and "C:" and "a.txt"
  // give "C:a.txt", because no '/' is added after ':'.
  if (cut.find('/') != std::string::npos || cut.find('\\') != std::string::npos) {
    CopyText(data_->PathName, cut);
    return;
  }
  std::string dir = DestinationDirectory();
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\' && dir.back() != ':') dir += '/';
  CopyText(data_->PathName, dir + cut);
}

// ---------------------------------------------------------------- transfers

void TQorCustomProtocol::StartTransmit() { Start(true); }
void TQorCustomProtocol::StartReceive() { Start(false); }

void TQorCustomProtocol::Start(bool transmit) {
  // With no protocol selected, starting does nothing; a missing port is reported through Check.
  if (protocol_type_ == ptNoProtocol) return;
  if (com_port_ == nullptr) Check(ecComPortNotAssigned);
  const TEngineEntry* engine = EngineFor(protocol_type_);
  const TPrepareProc prepare = transmit ? engine->PrepareTransmit : engine->PrepareReceive;
  const TProtocolHandler handler = transmit ? engine->TransmitHandler : engine->ReceiveHandler;
  // kMissing reaches this check with null prepare and handler slots, so an unsupported type is
  // reported here.
  if (prepare == nullptr || handler == nullptr || data_->Engine == nullptr) Check(ecNotSupported);
  qor::SetComPort(*data_, com_port_);
  // The watch lets a closing port cancel the transfer; DoProtocolFinish removes it again.
  com_port_->AddPortWatch(&TQorCustomProtocol::PortStateChanged, this);
  // The line rate is recomputed from the port's baud only when a change is pending.
  if (line_rate_pending_) {
    UpdateCharsPerSecond(*data_, com_port_->Baud());
    line_rate_pending_ = false;
  }
  // The handler is kept so that CancelTransfer can call it directly.
  engine_handler_ = handler;
  data_->InitialPosition = 0;
  StartProtocol(*data_, protocol_type_, handler, prepare);
}

void TQorCustomProtocol::CancelTransfer() {
  if (engine_handler_ == nullptr || !InProgress()) return;
  std::int32_t handle = 0;
  if (com_port_ != nullptr && com_port_->Dispatcher() != nullptr) {
    handle = com_port_->Dispatcher()->DispatcherHandle();
  }
  // The cancel goes straight to the engine's handler, with the port dispatcher's handle, or 0 when
  // there is no dispatcher, turned into the lparam the handler expects.
  engine_handler_(kMsgProtocolCancel, 0, DispatcherRegistry::LParamFor(handle));
}

void TQorCustomProtocol::PortStateChanged(void* self, TQorCustomComPort& port,
                                          TPortNotice notice) {
  // self is the protocol given to AddPortWatch in Start.
  auto* protocol = static_cast<TQorCustomProtocol*>(self);
  if ((notice == pnClosing || notice == pnClosed) && protocol->InProgress()) {
    // A device that failed closed the port: that is what ended the transfer.
    if (port.DeviceFailure() != 0) {
      platform::Locker lock(protocol->data_->Lock);
      protocol->data_->LineFailure = port.DeviceFailure();
    }
    protocol->CancelTransfer();
  }
}

// ---------------------------------------------------------------- reports

std::intptr_t TQorCustomProtocol::WindowProc(std::uint32_t msg, std::uintptr_t wparam,
                                             std::intptr_t lparam) {
  // Any exception from an event handler is shown and the message answers 0, so it never reaches
  // the engine's caller.
  try {
    switch (msg) {
      case kMsgProtocolStatus:
        DoProtocolStatus(static_cast<std::uint16_t>(wparam));
        return 0;
      case kMsgProtocolLog:
        DoProtocolLog(static_cast<std::uint16_t>(wparam));
        return 0;
      case kMsgProtocolNextFile: {
        std::string name;
        DoProtocolNextFile(name);
        // An empty name answers 0, meaning no further file; otherwise the name is copied into the
        // engine's buffer, cut to kPathSize - 1 characters, and 1 is returned.
        if (name.empty()) return 0;
        auto* buffer = reinterpret_cast<char*>(lparam);
        const std::size_t n = std::min(name.size(), kPathSize - 1);
        std::memcpy(buffer, name.data(), n);
        buffer[n] = '\0';
        return 1;
      }
      case kMsgProtocolAcceptFile: {
        auto* buffer = reinterpret_cast<char*>(lparam);
        // The engine's buffer is read for at most kPathSize - 1 characters.
        std::string name(buffer, strnlen(buffer, kPathSize - 1));
        bool accept = true;
        DoProtocolAccept(accept, name);
        // A refused file answers 0.
        if (!accept) return 0;
        // The possibly renamed file goes back into the engine's buffer only while FileName is not
        // empty.
        if (!FileName().empty()) {
          const std::size_t n = std::min(name.size(), kPathSize - 1);
          std::memcpy(buffer, name.data(), n);
          buffer[n] = '\0';
        }
        return 1;
      }
      case kMsgProtocolFinish:
        DoProtocolFinish(static_cast<std::int16_t>(wparam & 0xFFFF));
        return 0;
      case kMsgProtocolResume: {
        auto resume = static_cast<TWriteFailAction>(wparam & 0xFF);
        DoProtocolResume(resume);
        // The handler may change the action, and the action it leaves is the message's result.
        return resume;
      }
      case kMsgProtocolError:
        DoProtocolError(static_cast<std::int16_t>(wparam & 0xFFFF));
        return 0;
      default:
        return 0;
    }
  } catch (...) {
    platform::HandleCurrentException();
    return 0;
  }
}

void TQorCustomProtocol::DoProtocolAccept(bool& accept, std::string& fname) {
  accept = true;
  if (OnProtocolAccept) OnProtocolAccept(*this, accept, fname);
}

void TQorCustomProtocol::DoProtocolError(std::int32_t code) {
  if (OnProtocolError) OnProtocolError(*this, code);
}

void TQorCustomProtocol::DoProtocolFinish(std::int32_t code) {
  // The port watch ends with the transfer, so closing the port afterwards cancels nothing.
  if (com_port_ != nullptr) com_port_->RemovePortWatch(&TQorCustomProtocol::PortStateChanged);
  if (OnProtocolFinish) OnProtocolFinish(*this, code);
}

void TQorCustomProtocol::DoProtocolLog(std::uint16_t log) {
  if (protocol_log_ != nullptr) protocol_log_->WriteLogEntry(log);
  if (OnProtocolLog) OnProtocolLog(*this, log);
}

void TQorCustomProtocol::DoProtocolNextFile(std::string& fname) {
  // An OnProtocolNextFile handler replaces the search with the file mask altogether.
  if (OnProtocolNextFile) {
    OnProtocolNextFile(*this, fname);
    return;
  }
  char name[kPathSize] = "";
  // An empty name tells the engine there are no more files.
  fname = NextFileFromMask(*data_, name) ? std::string(name) : std::string();
}

void TQorCustomProtocol::DoProtocolResume(TWriteFailAction& resume) {
  if (OnProtocolResume) OnProtocolResume(*this, resume);
}

void TQorCustomProtocol::DoProtocolStatus(std::uint16_t options) {
  if (status_display_ != nullptr) {
    // Bit 0 of the options goes to UpdateDisplay's first argument and bit 1 to its second.
    status_display_->UpdateDisplay((options & 1) != 0, (options & 2) != 0);
  }
  if (OnProtocolStatus) OnProtocolStatus(*this, options);
}

// ---------------------------------------------------------------- run-time values

std::string TQorCustomProtocol::StatusText(std::int32_t code) { return qor::StatusText(code); }

std::int32_t TQorCustomProtocol::BytesTransferred() const {
  if (data_->ComPort == nullptr) return 0;
  // Bytes still queued in the port's output buffer have been handed over but not yet sent, so they
  // are taken off the count.
  const auto queued = static_cast<std::uint16_t>(data_->ComPort->OutputUsed());
  const std::int32_t block = data_->BlockLength;
  const std::int32_t handed = data_->TransferredCount;
  // Less than one block in the queue counts as nothing still queued.
  if (queued < block) return handed;
  std::int32_t on_wire = queued;
  // Each whole queued block is assumed to carry Overhead extra bytes. For example, with a block of
  // 128, an overhead of 5, 300 bytes queued and 1000 handed over: 300 / 128 = 2 blocks, so 300 -
  // 10 = 290, and the result is 710.
  if (block != 0) on_wire -= (queued / block) * data_->Overhead;
  return std::max(handed - on_wire, 0);
}

std::int32_t TQorCustomProtocol::BytesRemaining() const {
  // Never negative, even if more has been counted than FileSize.
  return std::max(FileSize() - BytesTransferred(), 0);
}

std::int32_t TQorCustomProtocol::BlockSize() const {
  // While a transfer runs, the block length in actual use is shown when the engine has set one.
  if (InProgress() && data_->ActualBlockLength != 0) return data_->ActualBlockLength;
  return data_->BlockLength;
}

std::int32_t TQorCustomProtocol::KermitWindowsUsed() const {
  // Kermit counters read 0 whenever another protocol is selected.
  return KermitSelected() ? KermitWindowsInUse(*data_) : 0;
}

std::int32_t TQorCustomProtocol::KermitPacketsSent() const {
  return KermitSelected() ? qor::KermitPacketsSent(*data_) : 0;
}

std::int32_t TQorCustomProtocol::KermitRetransmissions() const {
  return KermitSelected() ? qor::KermitPacketsResent(*data_) : 0;
}

std::int32_t TQorCustomProtocol::EstimatedSeconds(std::int32_t bytes) const {
  if (bytes == 0) return 0;
  const std::int64_t c = data_->CharsPerSecond;
  const std::int64_t l = data_->BlockLength;
  // d is the cost of one block in characters: the turn delay converted to characters, plus the
  // block, plus the overhead.
  const std::int64_t d = data_->TurnDelay * c / 1000 + l + data_->Overhead;
  if (d <= 0) return 0;  // nothing to base an estimate on
  const std::int64_t e = l * 100 / d;
  const std::int64_t r = c * e / 100;
  // For example, at 960 chars per second, a block of 1024, an overhead of 24 and a turn delay of
  // 100 ms: d = 96 + 1024 + 24 = 1144, e = 102400 / 1144 = 89, r = 960 * 89 / 100 = 854, and 9600
  // bytes take 11 seconds.
  return r > 0 ? static_cast<std::int32_t>(bytes / r) : 0;
}

}  // namespace qor
