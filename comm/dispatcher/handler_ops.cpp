// The handlers: registering them (logged), and telling them of a trigger,
// with the receive ring's bookkeeping around each handler of a notice.
#include <algorithm>

#include "comm/dispatcher/base_dispatcher.hpp"
#include "comm/dispatcher/dispatcher_registry.hpp"

namespace qor {

using platform::Locker;

void TQorBaseDispatcher::AddWindowHandler(platform::WindowHandle window) {
  handlers_.AddWindow(window);
  AddLogEntry(dlkHandlerAlloc, dlsWindow, static_cast<std::uint32_t>(window));
}

void TQorBaseDispatcher::AddProcHandler(TTriggerProc proc) {
  handlers_.AddProc(proc);
  AddLogEntry(dlkHandlerAlloc, dlsProcedure, 0);
}

void TQorBaseDispatcher::AddMethodHandler(const TTriggerMethod& method, bool synchronize) {
  handlers_.AddMethod(method, synchronize);
  AddLogEntry(dlkHandlerAlloc, dlsMethod, 0);
}

void TQorBaseDispatcher::RemoveWindowHandler(platform::WindowHandle window) {
  if (handlers_.RemoveWindow(window)) {
    AddLogEntry(dlkHandlerDispose, dlsWindow, static_cast<std::uint32_t>(window));
  }
}

void TQorBaseDispatcher::RemoveProcHandler(TTriggerProc proc) {
  if (handlers_.RemoveProc(proc)) AddLogEntry(dlkHandlerDispose, dlsProcedure, 0);
}

void TQorBaseDispatcher::RemoveMethodHandler(const TTriggerMethod& method) {
  if (handlers_.RemoveMethod(method)) AddLogEntry(dlkHandlerDispose, dlsMethod, 0);
}

void TQorBaseDispatcher::RecomputeHandlerFlags(std::int32_t mode) {
  handlers_.RecomputeFlags(mode);
}

void TQorBaseDispatcher::SetFailureWindow(platform::WindowHandle window) {
  Locker lock(state_lock_);
  failure_window_ = window;
}

// Every handler of an avail or data notice reads from the first unread byte;
// when all have run, the ring gives up as many bytes as the one that read
// most. A close from a handler stops the notice.
class TNoticeRound final : public THandlerList::TRound {
 public:
  TNoticeRound(TQorBaseDispatcher& d, bool consumes, std::uint32_t msg, std::uintptr_t wParam)
      : d_(d), consumes_(consumes), avail_(msg == kMsgTriggerAvail), wParam_(wParam) {
    Locker recv(d_.recv_lock_);
    d_.max_taken_ = 0;
    d_.in_avail_call_ = consumes_;
  }
  ~TNoticeRound() {
    Locker recv(d_.recv_lock_);
    d_.take_count_ = 0;
  }
  TNoticeRound(const TNoticeRound&) = delete;
  TNoticeRound& operator=(const TNoticeRound&) = delete;

  void BeforeHandler() override {
    Locker recv(d_.recv_lock_);
    d_.take_count_ = 0;
  }
  bool AfterHandler() override {
    Locker recv(d_.recv_lock_);
    d_.max_taken_ = std::max(d_.max_taken_, d_.take_count_);
    return !d_.close_pending_;
  }
  void Completed() override {
    if (!consumes_) return;
    Locker recv(d_.recv_lock_);
    d_.in_avail_call_ = false;
    d_.recv_ring_.Drop(d_.max_taken_);
    read_up_ = !avail_ || static_cast<std::uintptr_t>(d_.max_taken_) == wParam_;
  }
  // An avail notice is read up when a handler took every announced byte.
  bool ReadUp() const { return read_up_; }

 private:
  TQorBaseDispatcher& d_;
  const bool consumes_;
  const bool avail_;
  const std::uintptr_t wParam_;
  bool read_up_ = true;
};

bool TQorBaseDispatcher::NotifyHandlers(std::uint32_t msg, std::uintptr_t wParam,
                                        std::uint16_t low_word) {
  if (!handlers_.NotifyNeeded()) return true;
  TNoticeRound round(*this, msg == kMsgTriggerAvail || msg == kMsgTriggerData, msg, wParam);
  return handlers_.Notify(msg, wParam, DispatcherRegistry::LParamFor(handle_, low_word), round) &&
         round.ReadUp();
}

}  // namespace qor
