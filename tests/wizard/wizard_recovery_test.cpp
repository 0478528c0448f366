// One whole recovery by clicks: the wizard window against the receiver
// simulator, which runs as its own program on a null-modem pair of ptys.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <fstream>
#include <regex>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <functional>
#include <QPlainTextEdit>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <string>

#include "tests/wizard/wizard_fixture.hpp"

namespace qor::testing {
namespace {

// Runs Qt's event loop until pred holds or ms pass. Unlike QTest::qWaitFor it
// wakes the moment an event arrives, as the program's own loop does (every
// packet the dispatch thread hands to the window waits for that).
bool RunLoopUntil(const std::function<bool()>& pred, int ms) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (pred()) loop.quit();
  });
  check.start(20);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  if (!pred()) loop.exec();
  return pred();
}

TEST_F(WizardTest, WholeRecoveryByClicksEndsInTheInformationMessage) {
  const std::string image = std::string(SAMPLES_DIR) + "/kernel_small.img";
  std::FILE* sim = ::popen((std::string(STELLIX_SIM_PATH) + " --type kernel --expect " + image +
                            " --timeout 25 2>&1")
                               .c_str(),
                           "r");
  ASSERT_NE(sim, nullptr);
  char line[512] = "";
  ASSERT_NE(std::fgets(line, sizeof line, sim), nullptr);
  std::string port = line;
  ASSERT_EQ(port.rfind("PORT ", 0), 0u) << port;
  port = port.substr(5, port.find_last_not_of("\r\n") - 4);
  ::setenv("COM1", port.c_str(), 1);

  form_.show();
  QTest::mouseClick(form_.Button4, Qt::LeftButton);  // "Далее": COM1 is chosen
  bool can_close = true;
  form_.OpenDialog1CanClose(QString::fromStdString(image), can_close);
  ASSERT_TRUE(can_close);
  QTest::mouseClick(form_.Button4, Qt::LeftButton);  // "Готово"
  const bool done = RunLoopUntil([&] { return !boxes_.shown.empty(); }, 30000);
  std::string rest;
  while (std::fgets(line, sizeof line, sim) != nullptr) rest += line;
  const int status = ::pclose(sim);
  ::unsetenv("COM1");
  ASSERT_TRUE(done) << rest;

  EXPECT_EQ(boxes_.shown,
            (std::vector<ShownMessage>{{"Information", QMessageBox::Information,
                                        "Прошивка ресивера завершена успешно"}}));
  const QStringList expected = {"Порт: COM1 — задан переменной окружения (/dev/null)",
                                "Режим прошивки: KERNEL",
                                "Загружаемый файл: " + QString::fromStdString(image),
                                "Ожидаем подключение...",
                                "Связь с ресивером установлена",
                                "Вход в загрузчик выполнен",
                                "Загрузка файла в ресивер",
                                "Загрузка файла завершена",
                                "Подготовка ресивера к прошивке",
                                "Перенос файла во Flash",
                                "Прошивка ресивера завершена"};
  QStringList lines = LogLines(form_);
  // The progress page shows once the receiver has answered; its place among the
  // handshake lines depends on timing, the order of the rest does not.
  lines.removeAll("Связь с ресивером установлена");
  QStringList wanted = expected;
  wanted.removeAll("Связь с ресивером установлена");
  EXPECT_EQ(lines, wanted);
  EXPECT_TRUE(form_.LogText().contains("Связь с ресивером установлена"));
  EXPECT_FALSE(form_.Button1->isHidden());  // "Закрыть"
  EXPECT_EQ(WEXITSTATUS(status), 0) << rest;
}

// The simulator as a child process on its own pty pair, reached as COM1.
class SimulatorAsCom1 {
 public:
  explicit SimulatorAsCom1(const std::string& args) {
    out_ = ::popen((std::string(STELLIX_SIM_PATH) + " " + args + " 2>&1").c_str(), "r");
    char line[512] = "";
    if (out_ != nullptr && std::fgets(line, sizeof line, out_) != nullptr) {
      std::string text = line;
      if (text.rfind("PORT ", 0) == 0) port_ = text.substr(5, text.find_last_not_of("\r\n") - 4);
    }
    ::setenv("COM1", port_.c_str(), 1);
  }
  ~SimulatorAsCom1() {
    if (out_ != nullptr) Finish();
    ::unsetenv("COM1");
  }
  bool Started() const { return !port_.empty(); }
  // The simulator's exit status once it has ended; its output in Output().
  int Finish() {
    char line[512];
    while (std::fgets(line, sizeof line, out_) != nullptr) output_ += line;
    const int status = ::pclose(out_);
    out_ = nullptr;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& Output() const { return output_; }

 private:
  std::FILE* out_ = nullptr;
  std::string port_;
  std::string output_;
};

const std::string kSmallKernel = std::string(SAMPLES_DIR) + "/kernel_small.img";

// To the start of a recovery of the small kernel image through COM1.
void StartByClicks(app::TForm1& form) {
  form.show();
  QTest::mouseClick(form.Button4, Qt::LeftButton);  // "Далее": COM1 is chosen
  bool can_close = true;
  form.OpenDialog1CanClose(QString::fromStdString(kSmallKernel), can_close);
  QTest::mouseClick(form.Button4, Qt::LeftButton);  // "Начать прошивку"
}

bool Shown(const MessageBoxes& boxes, const char* start) {
  for (const ShownMessage& m : boxes.shown) {
    if (m.text.startsWith(QString::fromUtf8(start))) return true;
  }
  return false;
}

TEST_F(WizardTest, RetryAfterABrokenUploadRecoversTheReceiver) {
  {
    SimulatorAsCom1 sim("--break-upload --timeout 25");
    ASSERT_TRUE(sim.Started());
    StartByClicks(form_);
    ASSERT_TRUE(RunLoopUntil([&] { return !boxes_.shown.empty(); }, 30000));
    EXPECT_TRUE(Shown(boxes_, "Ошибка передачи файла.\n\n"));
    EXPECT_FALSE(form_.SockPort.Open());
    EXPECT_EQ(form_.InfoLabel->text(), "Передача файла не удалась");
    EXPECT_FALSE(form_.RetryBtn->isHidden());
    EXPECT_TRUE(form_.LogText().contains("Журнал сохранён: "));
  }
  SimulatorAsCom1 sim("--type kernel --expect " + kSmallKernel + " --timeout 25");
  ASSERT_TRUE(sim.Started());
  boxes_.shown.clear();
  QTest::mouseClick(form_.RetryBtn, Qt::LeftButton);
  ASSERT_TRUE(RunLoopUntil([&] { return !boxes_.shown.empty(); }, 30000)) << form_.LogText().toStdString();
  EXPECT_EQ(boxes_.shown, (std::vector<ShownMessage>{{"Information", QMessageBox::Information,
                                                      "Прошивка ресивера завершена успешно"}}));
  EXPECT_EQ(form_.ProgressBar1->value(), form_.ProgressBar1->maximum());
  EXPECT_EQ(sim.Finish(), 0) << sim.Output();
}

TEST_F(WizardTest, CancelOfASilentReceiverThenASecondRecovery) {
  {
    SimulatorAsCom1 sim("--silent --timeout 5");
    ASSERT_TRUE(sim.Started());
    StartByClicks(form_);
    ASSERT_TRUE(RunLoopUntil([&] { return form_.WaitingLabel->text().endsWith(": 1 с"); }, 5000));
    EXPECT_EQ(form_.PageControl1->currentWidget(), form_.TabSheet3);
    QTest::keyClick(&form_, Qt::Key_Escape);  // asks, and the answer is yes
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_TRUE(boxes_.shown[0].text.endsWith("Прервать прошивку?"));
    EXPECT_FALSE(form_.SockPort.Open());
    EXPECT_EQ(form_.InfoLabel->text(), "Прошивка отменена");
  }
  // Back to the port page and forward again, as a user would.
  QTest::mouseClick(form_.Button3, Qt::LeftButton);
  ASSERT_EQ(form_.PageIndex, 0);
  SimulatorAsCom1 sim("--type kernel --expect " + kSmallKernel + " --timeout 25");
  ASSERT_TRUE(sim.Started());
  boxes_.shown.clear();
  QTest::mouseClick(form_.Button4, Qt::LeftButton);
  QTest::mouseClick(form_.Button4, Qt::LeftButton);
  ASSERT_TRUE(RunLoopUntil([&] { return !boxes_.shown.empty(); }, 30000)) << form_.LogText().toStdString();
  EXPECT_EQ(boxes_.shown.back().text, "Прошивка ресивера завершена успешно");
  EXPECT_EQ(sim.Finish(), 0) << sim.Output();
}

TEST_F(WizardTest, ClosingDuringTheUploadAsksAndTellsTheReceiver) {
  const std::string trace = (dir_ / "sim.trc").string();
  SimulatorAsCom1 sim("--type kernel --timeout 12 --trace " + trace);
  ASSERT_TRUE(sim.Started());
  StartByClicks(form_);
  ASSERT_TRUE(RunLoopUntil([&] { return form_.XferProtocol.BytesTransferred() > 8000; }, 20000));
  EXPECT_TRUE(form_.PhaseLabels[2]->text().startsWith("▶"));
  form_.close();
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_TRUE(boxes_.shown[0].text.contains("прервать приём")) << boxes_.shown[0].text.toStdString();
  // The window waits for the receiver to be told, then goes.
  ASSERT_TRUE(RunLoopUntil([&] { return !form_.isVisible(); }, 20000));
  EXPECT_FALSE(form_.SockPort.Open());
  EXPECT_NE(sim.Finish(), 0);
  std::ifstream in(trace);
  std::string all, line;
  bool receiving = false;
  while (std::getline(in, line)) {
    if (line.starts_with("Receive: ") || line.starts_with("Transmit: ")) {
      receiving = line.starts_with("Receive: ");
    } else if (receiving && !line.empty()) {
      all += line.substr(line.find_first_not_of(' '));
    }
  }
  // Kermit's discard packet: SOH, length, sequence, 'Z', 'D'. The trace
  // shows a blank (sequence 0) as "[20]".
  EXPECT_TRUE(std::regex_search(all, std::regex(R"(\[01\]\$(\[20\]|.)ZD)")))
      << sim.Output() << "\nlast received: " << all.substr(all.size() > 300 ? all.size() - 300 : 0);
}

TEST_F(WizardTest, ClosingWhileIdleDoesNotAsk) {
  form_.show();
  form_.close();
  EXPECT_FALSE(form_.isVisible());
  EXPECT_TRUE(boxes_.shown.empty());
}

}  // namespace
}  // namespace qor::testing
