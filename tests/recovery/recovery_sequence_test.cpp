// The recovery sequence against a scripted boot loader on the in-memory device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/recovery/recovery_sequence.hpp"
#include "tests/recovery/recorder_view.hpp"
#include "comm/platform/exception_display.hpp"
#include "comm/platform/message_queue.hpp"
#include "tests/dispatcher/memory_dispatcher.hpp"
#include "tests/support/pump_until.hpp"

namespace qor::app {
namespace {

using qor::testing::TMemoryDispatcher;
using qor::testing::PumpUntil;


// The boot loader's prompts as it sends them: lines end in LF CR.
const char kMainMenu[] = "  1 - Setup\n\r  0 - Exit Menu and Boot Application\n\r->";
const char kDevicePrompt[] = "select device to enable (Enter to return to main menu)->";
const char kImageMenu[] = "  2 - kernel\n\r  3 - rootfs\n\r  Enter - \n\r\n\r  =>";
// After this prompt the sequence reaches step 6 and starts the upload.
const char kContinue[] = "  e. done\n\r       f. Hit enter to continue";

// Members are initialised in declaration order, so view, port and protocol already exist when the
// sequence is built from them.
class RecoveryTest : public ::testing::Test {
 protected:
  RecoveryTest() {
    // The factory runs when the port opens, so device stays null until Open(). Sent and Receive
    // are only valid after that. The dispatcher is owned by the port; device only points into it.
    port.SetCustomDispatcherFactory([this](TQorCustomComPort& cp) {
      auto d = std::make_unique<TMemoryDispatcher>(&cp);
      device = d.get();
      return std::unique_ptr<TQorBaseDispatcher>(std::move(d));
    });
    // Each test gets a 1000-byte image file, and the view is told where it is.
    image = std::filesystem::temp_directory_path() / "recovery_image.bin";
    std::ofstream(image, std::ios::binary) << std::string(1000, 'k');
    view.image = image.string();
  }
  ~RecoveryTest() override {
    // The sequence is released before the port is closed and the image removed.
    sequence.reset();
    port.SetOpen(false);
    std::filesystem::remove(image);
  }

  // Everything the device was given to send since the last call.
  std::string Sent() {
    // Output still queued is drained first, so Written holds everything the port was given.
    device->DrainOutput();
    std::string all = device->Written();
    // consumed_ marks how much was already returned. With Written "\n\r\n\r2" and consumed_ at 4,
    // this returns "2" and consumed_ becomes 5. A reopened port gets a new dispatcher whose
    // Written starts empty, so the cancel test resets consumed_ before its second Open.
    std::string fresh = all.substr(consumed_);
    consumed_ = all.size();
    return fresh;
  }
  // The boot loader prints text; the sequence's data event handles it.
  void Receive(const std::string& text) {
    const std::size_t before = sequence->FlashText.size();
    device->Feed(text);
    // Waiting for FlashText to grow by text.size() works because the line-end swap keeps the
    // length (see ReceivedLineEndsAreSwapped).
    ASSERT_TRUE(PumpUntil([&] { return sequence->FlashText.size() >= before + text.size(); }));
  }
  void Open() {
    // OpenReceiverPort opens the port; port.Open() only reports whether it is open.
    sequence->OpenReceiverPort();
    ASSERT_TRUE(port.Open());
  }

  RecorderView view;
  TQorComPort port;
  TQorProtocol protocol;
  TMemoryDispatcher* device = nullptr;
  std::unique_ptr<RecoverySequence> sequence =
      std::make_unique<RecoverySequence>(view, port, protocol, nullptr);
  std::filesystem::path image;
  std::size_t consumed_ = 0;
};

// Runs without Open(): the constructor alone applies these settings to the port and the protocol.
TEST_F(RecoveryTest, ComponentsGetTheWizardsSettings) {
  EXPECT_EQ(port.ComNumber(), 1);
  EXPECT_EQ(port.Baud(), 115200);
  EXPECT_FALSE(port.AutoOpen());
  EXPECT_EQ(port.TapiMode(), tmOff);
  EXPECT_EQ(protocol.ProtocolType(), ptKermit);
  EXPECT_EQ(protocol.HandshakeWait(), 1092u);
  EXPECT_EQ(protocol.Overhead(), 20u);
  EXPECT_EQ(protocol.WriteFailAction(), wfWriteAnyway);
  EXPECT_EQ(protocol.KermitPadCharacter(), 0);
  EXPECT_EQ(protocol.KermitMaxLen(), 80u);
  // A CRC is proposed; a boot loader that knows only the checksum keeps it.
  EXPECT_EQ(protocol.BlockCheckMethod(), bcmCrcK);
  // The upload waits for the boot loader to finish printing.
  EXPECT_EQ(protocol.KermitQuietStart(), 200u);
  // The default answer chooses the kernel entry of kImageMenu.
  EXPECT_EQ(sequence->GetMenuAnswer(), "2\n\r");
}

TEST_F(RecoveryTest, WakesTheReceiverAndWalksTheSixSteps) {
  Open();
  EXPECT_TRUE(view.navigation_hidden);
  EXPECT_EQ(view.log, std::vector<std::string>{"Ожидаем подключение..."});
  // The poll can arrive spread over several reads, so the text is collected. Two pairs prove that
  // it repeats.
  std::string woken;  // the wake-up poll: LF CR again and again
  ASSERT_TRUE(PumpUntil([&] {
    woken += Sent();
    return woken.find("\n\r\n\r") != std::string::npos;
  }));

  Receive(kMainMenu);
  EXPECT_TRUE(sequence->ReceiverAnswered);
  // The first main menu ends the wake-up poll, which turns Timer1 off.
  ASSERT_TRUE(PumpUntil([&] { return !sequence->Timer1().Enabled(); }));
  EXPECT_TRUE(view.progress_page);
  EXPECT_EQ(view.log.back(), "Связь с ресивером установлена");
  EXPECT_EQ(sequence->HandshakeStep, 1);
  std::string sent = Sent();
  // Pairs sent before the menu arrived may come first; everything from the last '2' on must be
  // just the answer.
  EXPECT_EQ(sent.substr(sent.rfind('2')), "2");  // the answer after the wake-up line ends
  EXPECT_EQ(view.info, "Вход в загрузчик. Шаг 1 из 6");

  // Steps 2 to 5: each prompt advances HandshakeStep by one, from 1 to 5, and gets exactly this
  // answer. The image menu's answer is GetMenuAnswer().
  const struct {
    const char* prompt;
    const char* answer;
  } steps[] = {{kDevicePrompt, "002\n\r"}, {kMainMenu, "T"}, {kImageMenu, "2\n\r"},
               {kMainMenu, "0"}};
  for (const auto& s : steps) {
    Receive(s.prompt);
    EXPECT_EQ(Sent(), s.answer);
  }
  EXPECT_EQ(sequence->HandshakeStep, 5);
  EXPECT_EQ(view.info, "Вход в загрузчик. Шаг 5 из 6");

  Receive(kContinue);
  EXPECT_EQ(sequence->HandshakeStep, 6);
  // log[0] is the waiting line and log[1] the connection line, so these are the third and fourth
  // entries.
  EXPECT_EQ(view.log[2], "Вход в загрузчик выполнен");
  EXPECT_EQ(view.log[3], "Загрузка файла в ресивер");
  EXPECT_TRUE(view.errors.empty());
  EXPECT_TRUE(sequence->Timer3().Enabled());
  // The upload has started: the first thing on the line after "\n\r" is a
  // Kermit packet.
  ASSERT_TRUE(PumpUntil([&] { return device->OutputUsed() > 0 || !Sent().empty(); }));
}

TEST_F(RecoveryTest, PromptsAreFoundAcrossEventsOneStepPerEvent) {
  Open();
  // HandshakeText keeps a prompt that is split across events, so the step only advances when the
  // second half arrives.
  Receive("  0 - Exit Menu and ");
  EXPECT_EQ(sequence->HandshakeStep, 0);
  Receive("Boot Application\n\r->");
  EXPECT_EQ(sequence->HandshakeStep, 1);
  // Two prompts in one event: one step; the text after the first is dropped.
  Receive(std::string(kDevicePrompt) + kMainMenu);
  EXPECT_EQ(sequence->HandshakeStep, 2);
  EXPECT_TRUE(sequence->HandshakeText.empty());
  Receive("noise");
  EXPECT_EQ(sequence->HandshakeStep, 2);
}

TEST_F(RecoveryTest, ReceiverWithCrLfLineEndsNeverMatches) {
  Open();
  // Only LF CR, as the boot loader sends it, matches. The same menu with CR LF leaves the step at
  // 0.
  Receive("  0 - Exit Menu and Boot Application\r\n->");
  EXPECT_EQ(sequence->HandshakeStep, 0);
}

TEST_F(RecoveryTest, MenuAnswerFollowsTheImageType) {
  // Set before Open. The answers to steps 1-3 are drained, so only the image-menu answer is
  // compared.
  sequence->SetMenuAnswer("3\r\n");
  Open();
  for (const char* p : {kMainMenu, kDevicePrompt, kMainMenu}) Receive(p);
  Sent();
  Receive(kImageMenu);
  EXPECT_EQ(Sent(), "3\r\n");
}

TEST_F(RecoveryTest, ReceivedLineEndsAreSwapped) {
  Open();
  const struct {
    std::string in, out;
  } cases[] = {{"\r", "\n"}, {"\n", "\r"}, {"\r\n", "\n\r"}, {std::string("a\0b", 3), std::string("a\0b", 3)}};
  for (const auto& c : cases) {
    const std::size_t before = sequence->FlashText.size();
    Receive(c.in);
    EXPECT_EQ(sequence->FlashText.substr(before), c.out);
  }
}

TEST_F(RecoveryTest, DataEventWithNothingAnnouncedLeavesTheStateAlone) {
  Open();
  // A count of 0 reads nothing, so the received flag and the prompt text stay as they were.
  sequence->SockPortTriggerAvail(port, 0);
  EXPECT_FALSE(sequence->ReceiverAnswered);
  EXPECT_TRUE(sequence->HandshakeText.empty());
}

TEST_F(RecoveryTest, FlashPhaseFromFinishToUpdateComplete) {
  Open();
  // 150000 bytes make three 65536-byte blocks, because 150000 / 65536 rounded up is 3.
  sequence->ImageFileSize = 150000;
  view.progress = 97;
  sequence->XferProtocolProtocolFinish(protocol, 0);
  EXPECT_EQ(view.progress, 100);  // the bar ends full
  EXPECT_EQ(view.info, "Передача файла завершена");
  EXPECT_EQ(view.log.back(), "Загрузка файла завершена");
  EXPECT_TRUE(sequence->Timer2().Enabled());
  // The timer is stopped so that each tick can be matched with what it sent.
  sequence->Timer2().SetEnabled(false);  // tick by hand
  Sent();
  // Five ticks: nothing, "\r\n", nothing, "y", nothing. After them the flash has started.
  const std::string expected_sends[] = {"", "\r\n", "", "y", ""};
  for (const std::string& expected : expected_sends) {
    sequence->Timer2Timer();
    EXPECT_EQ(Sent(), expected);
  }
  EXPECT_TRUE(sequence->FlashStarted);
  EXPECT_EQ(view.log[view.log.size() - 2], "Подготовка ресивера к прошивке");
  EXPECT_EQ(view.log.back(), "Перенос файла во Flash");

  Receive("Erasing 65536 65536 65536 65536");
  EXPECT_TRUE(sequence->Timer4().Enabled());
  sequence->Timer4().SetEnabled(false);
  // Four marks are block 2 (marks 4-6), and 2 × 65536 gives 131072 bytes.
  sequence->Timer4Timer();
  EXPECT_FALSE(sequence->FlashStarted);
  EXPECT_EQ(view.progress_max, 3);
  EXPECT_EQ(view.progress, 2);
  EXPECT_EQ(view.info, "Запись во Flash: 131072 из 150000");
  // "Update complete" ends the sequence: the port closes and the close button shows.
  Receive(" 65536 65536\n\rUpdate complete\n\r");
  sequence->Timer4Timer();
  EXPECT_EQ(view.progress, 2);  // six marks are still two blocks
  EXPECT_TRUE(sequence->Completed());
  EXPECT_TRUE(view.close_shown);
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(view.log.back(), "Прошивка ресивера завершена");
  EXPECT_EQ(view.info, "Прошивка ресивера успешно завершена");
  EXPECT_EQ(view.information, std::vector<std::string>{"Прошивка ресивера завершена успешно"});
}

TEST_F(RecoveryTest, FailedUploadIsNeverFlashed) {
  Open();
  // Timer3 is turned on by hand so the test can see the failed finish turn it off.
  sequence->Timer3().SetEnabled(true);
  Sent();
  // With the port known to the view, the view records whether the port was open when the error was
  // shown. The recorded false means the port closed before the error box.
  view.port = &port;
  sequence->XferProtocolProtocolFinish(protocol, -6005);
  EXPECT_FALSE(sequence->Timer3().Enabled());
  EXPECT_FALSE(sequence->Timer2().Enabled());
  // The library's reason for the error code follows the fixed prefix.
  EXPECT_EQ(view.log.back(), "Ошибка передачи файла. Cancel requested");
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0].rfind("Ошибка передачи файла.\n\n", 0), 0u);
  EXPECT_EQ(view.port_open_at_error, std::vector<bool>{false});
  EXPECT_EQ(view.info, "Передача файла не удалась");
  EXPECT_EQ(view.stopped, std::vector<bool>{true});
  EXPECT_FALSE(port.Open());
  EXPECT_FALSE(sequence->FlashStarted);
  EXPECT_FALSE(sequence->Running());
}

// Counts without overlap, as the helper test shows.
int CountOf(const std::string& pattern, const std::string& text) {
  return RecoverySequence::CountOccurrences(pattern, text);
}

TEST_F(RecoveryTest, WakeUpPollSendsEveryTenToSixteenMilliseconds) {
  // Timer1 is the wake-up poll.
  EXPECT_GE(sequence->Timer1().Interval(), 10u);
  EXPECT_LE(sequence->Timer1().Interval(), 16u);
  Open();
  Sent();
  // Load slows the poll down, never up: only the upper bound is firm.
  const auto start = std::chrono::steady_clock::now();
  std::string sent;
  // The condition depends only on time, so the result is not checked. 5000 is PumpUntil's limit.
  PumpUntil([&] {
    sent += Sent();
    return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(600);
  }, 5000);
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start).count();
  const int pairs = CountOf("\n\r", sent);
  EXPECT_GE(pairs, 1);
  // One pair per 10 ms at most, plus slack: after 600 ms, at most 62 pairs.
  EXPECT_LE(pairs, elapsed_ms / 10 + 2) << pairs << " pairs in " << elapsed_ms << " ms";
}

TEST_F(RecoveryTest, WakeUpPollWaitsForRoomWhenTheLineHoldsItsOutput) {
  std::vector<std::string> raised;
  // Exceptions go to this list while the test runs; the previous handler comes back at the end.
  const auto previous = platform::SetExceptionDisplay(
      [&](const std::exception& e) { raised.emplace_back(e.what()); });
  const char kHeld[] = "Линия не принимает данные";
  const auto reports = [&] {
    return std::count_if(view.log.begin(), view.log.end(),
                         [&](const std::string& l) { return l.starts_with(kHeld); });
  };
  Open();
  // Nothing leaves the port: its output fills as behind stopped flow control.
  const std::string filler(static_cast<std::size_t>(port.OutputFree() - 1), 'x');
  port.SendBlock(filler.data(), static_cast<std::uint16_t>(filler.size()));
  ASSERT_TRUE(PumpUntil([&] { return reports() == 1; }));
  // Many more ticks: still one report, and not one error.
  const auto start = std::chrono::steady_clock::now();
  PumpUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300); });
  EXPECT_EQ(reports(), 1);
  EXPECT_TRUE(raised.empty()) << raised.front();
  EXPECT_TRUE(sequence->Timer1().Enabled());
  // The single report includes a hint to check the cable.
  EXPECT_NE(view.log.back().find("Проверьте кабель"), std::string::npos);
  // The line takes data again: the poll goes on where it stopped.
  std::string after;
  ASSERT_TRUE(PumpUntil([&] {
    // Sent drains the device's output, which makes room, so the poll sends again.
    after += Sent();
    return CountOf("\n\r", after) >= 2;
  }));
  EXPECT_EQ(reports(), 1);
  platform::SetExceptionDisplay(previous);
}

TEST_F(RecoveryTest, CancelClosesThePortAndASecondRecoveryStartsAfresh) {
  Open();
  Receive(kMainMenu);
  Receive(kDevicePrompt);
  ASSERT_EQ(sequence->HandshakeStep, 2);
  // Cancelled at step 2, in the middle of the handshake.
  sequence->Cancel();
  EXPECT_FALSE(port.Open());
  EXPECT_FALSE(sequence->Running());
  // A cancel is recorded as stopped with false, unlike the true of a failure, and shows no error.
  EXPECT_EQ(view.stopped, std::vector<bool>{false});
  EXPECT_EQ(view.info, "Прошивка отменена");
  EXPECT_TRUE(view.errors.empty());
  for (platform::MessageTimer* t : {&sequence->Timer1(), &sequence->Timer2(), &sequence->Timer3(),
                                    &sequence->Timer4()}) {
    EXPECT_FALSE(t->Enabled());
  }

  // The second run: the same state as the first had at its start.
  consumed_ = 0;
  Open();
  EXPECT_FALSE(sequence->ReceiverAnswered);
  EXPECT_EQ(sequence->HandshakeStep, 0);
  EXPECT_TRUE(sequence->HandshakeText.empty());
  EXPECT_TRUE(sequence->FlashText.empty());
  EXPECT_EQ(view.progress, 0);
  std::string woken;
  ASSERT_TRUE(PumpUntil([&] {
    woken += Sent();
    return woken.find("\n\r") != std::string::npos;
  }));
  Receive(kMainMenu);
  EXPECT_EQ(sequence->HandshakeStep, 1);
  EXPECT_EQ(view.info, "Вход в загрузчик. Шаг 1 из 6");
  ASSERT_TRUE(PumpUntil([&] { return !sequence->Timer1().Enabled(); }));
  EXPECT_EQ(view.phases.back(), TRecoveryPhase::BootMenu);
}

TEST_F(RecoveryTest, WaitingIsCountedAndAMinuteBringsTheHint) {
  Open();
  EXPECT_EQ(view.waited, 0);
  // The first second is counted by the real clock, with up to 3 s allowed.
  ASSERT_TRUE(PumpUntil([&] { return view.waited >= 1; }, 3000));
  sequence->WaitClock().SetEnabled(false);  // the rest of the minute by hand
  const auto hints = [&] {
    return std::count_if(view.log.begin(), view.log.end(), [](const std::string& l) {
      return l.starts_with("Ресивер не отвечает уже минуту");
    });
  };
  while (view.waited < RecoverySequence::kNoAnswerHintSeconds - 1) sequence->WaitClockTick();
  EXPECT_EQ(hints(), 0);
  sequence->WaitClockTick();
  EXPECT_EQ(view.waited, 60);
  // The tick that reaches the limit adds the hint once; later ticks add no second one.
  EXPECT_EQ(hints(), 1);
  sequence->WaitClockTick();
  EXPECT_EQ(hints(), 1);
  EXPECT_TRUE(sequence->Timer1().Enabled());  // and it goes on waiting
}

TEST(RecoveryHelpers, CountOccurrencesIsNonOverlapping) {
  // "aaaa" holds "aa" at three offsets but counts two, because a match is skipped over whole.
  EXPECT_EQ(RecoverySequence::CountOccurrences("aa", "aaaa"), 2);
  EXPECT_EQ(RecoverySequence::CountOccurrences("aa", "aaa"), 1);
  EXPECT_EQ(RecoverySequence::CountOccurrences("aa", ""), 0);
  EXPECT_EQ(RecoverySequence::CountOccurrences("65536", "x65536y65536"), 2);
}

// Position is marks / 3 rounded up. Bytes are position × 65536, capped at the file size. The
// maximum stays at three blocks.
TEST(RecoveryHelpers, FlashProgressCountsThreeMarksPerBlock) {
  RecorderView view;
  TQorComPort port;
  TQorProtocol protocol;
  RecoverySequence sequence(view, port, protocol, nullptr);
  sequence.ImageFileSize = 150000;
  const struct {
    int marks, position;
    const char* info;
  } cases[] = {{1, 1, "Запись во Flash: 65536 из 150000"},
               {3, 1, "Запись во Flash: 65536 из 150000"},
               {4, 2, "Запись во Flash: 131072 из 150000"},
               {6, 2, "Запись во Flash: 131072 из 150000"},
               // The last block is counted as far as the file goes.
               {7, 3, "Запись во Flash: 150000 из 150000"},
               {9, 3, "Запись во Flash: 150000 из 150000"}};
  for (const auto& c : cases) {
    sequence.ShowFlashProgress(c.marks);
    EXPECT_EQ(view.progress_max, 3);
    EXPECT_EQ(view.progress, c.position) << c.marks;
    EXPECT_EQ(view.info, c.info);
  }
}

TEST(RecoveryOpen, PortThatCannotOpenShowsTheMessage) {
  ::setenv("COM1", "/dev/no-such-serial-device", 1);
  RecorderView view;
  TQorComPort port;
  TQorProtocol protocol;
  RecoverySequence sequence(view, port, protocol, nullptr);
  sequence.OpenReceiverPort();
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_EQ(view.errors[0].rfind("Ошибка открытия порта.\n\nПорт COM1 не найден", 0), 0u)
      << view.errors[0];
  // After a failed open the wake-up poll never starts.
  EXPECT_FALSE(sequence.Timer1().Enabled());
  EXPECT_TRUE(view.navigation_hidden);
  EXPECT_EQ(view.stopped, std::vector<bool>{true});
  // Only the library's reason is logged; the error box carries the prefix.
  EXPECT_EQ(view.log.size(), 1u);  // the library's reason
  ::unsetenv("COM1");
}

}  // namespace
}  // namespace qor::app
