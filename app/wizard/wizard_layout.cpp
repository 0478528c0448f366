// The wizard window's controls, where they stand and how they look.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/wizard/jpeg_image.hpp"
#include "app/wizard/wizard_fonts.hpp"
#include "app/wizard/wizard_form.hpp"

namespace qor::app {

namespace {

// The text colours: green for the step instructions, dark green for the file and waiting figures,
// red for the warnings.
const QColor kInstructionColor(0, 128, 0);
const QColor kInfoColor(0, 81, 34);
const QColor kWarningColor(176, 0, 0);
// The pages and the heading: they scroll when the screen is smaller.
constexpr int kSurfaceWidth = 480;
// The heading takes 30 pixels and the page control 262 + 8 = 270, so 300 of the 306 are used and 6
// are left below.
constexpr int kSurfaceHeight = 306;
// The two button rows start at 6 and 37 and are 25 tall, so they end at 62 and leave a margin of
// 6.
constexpr int kBottomBarHeight = 68;
// Cancel, Retry and Close start at 148 and are 120 wide, so 148 + 120 = 268.
constexpr int kButtonsRight = 268;  // the right edge of the buttons over the banner
// Page client area: the page control less its 4-pixel border.
constexpr int kPageWidth = 456;
// The last step ends at 184 + 52 = 236, and page 2's trace box at 242 + 20 = 262, the page's
// bottom.
constexpr int kPageHeight = 262;
// The three steps of a page: a caption column, a rule, the instruction.
constexpr int kStepTops[] = {68, 126, 184};
constexpr int kStepHeight = 52;
constexpr int kTextLeft = 52;
// 456 − 52 − 4 = 400 pixels for the instruction, with a 4-pixel margin at the right.
constexpr int kTextWidth = kPageWidth - kTextLeft - 4;
// The row under the caption of pages 0 and 1: a hint or the file's figures.
constexpr int kHintTop = 38;
// The rule lies just above the first step at 68, under the hint row that starts at 38.
constexpr int kRuleTop = 64;
// The list or the file box, and the button beside it.
constexpr int kFieldWidth = 300;
// The field runs from 47 to 347, so the button sits 5 pixels to its right and ends at 452, inside
// the 456-wide page.
constexpr int kSideButtonLeft = 352;
constexpr int kSideButtonWidth = 100;

// The label is a child of parent, which owns and frees it. Plain text keeps a translation's markup
// from being read as rich text. The colour goes into the label's own palette, so other widgets
// keep theirs.
QLabel* AddLabel(QWidget* parent, const QString& text, const QFont& font, const QColor& color,
                 const QRect& place) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  label->setGeometry(place);
  return label;
}

QLabel* AddCaption(QWidget* page, const QString& text, const QRect& place) {
  return AddLabel(page, text, TahomaFont(11, true), Qt::black, place);
}

QLabel* AddInstruction(QWidget* page, const QString& text, const QRect& place) {
  QLabel* label = AddLabel(page, text, TahomaFont(11, true), kInstructionColor, place);
  // The instructions are longer than one line of the 400-pixel box, so they wrap within the step's
  // 52 pixels.
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

QLabel* AddWarning(QWidget* page, const QString& text, const QRect& place) {
  QLabel* label = AddLabel(page, text, ArialFont(11, true), kWarningColor, place);
  label->setWordWrap(true);
  // Warnings start hidden. UpdatePortPageState, ShowWaiting and ShowPhase show them only when
  // their condition holds.
  label->hide();
  return label;
}

void AddRule(QWidget* page, Qt::Orientation orientation, const QRect& place) {
  auto* rule = new QFrame(page);
  rule->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
  rule->setFrameShadow(QFrame::Sunken);
  rule->setGeometry(place);
}

// "ШАГ n" at the left, a vertical rule, the instruction at the right, and a
// rule under all three except below the page's last step.
void AddStep(QWidget* page, int row, const QString& caption, const QString& text) {
  // row must be 0, 1 or 2, because kStepTops has only three entries.
  const int top = kStepTops[row];
  AddCaption(page, caption, QRect(4, top, 42, kStepHeight));
  AddRule(page, Qt::Vertical, QRect(45, top, 2, kStepHeight));
  AddInstruction(page, text, QRect(kTextLeft, top, kTextWidth, kStepHeight));
  // For row 0 the rule sits at 68 + 52 + 2 = 122, between the first and second steps.
  if (row < 2) AddRule(page, Qt::Horizontal, QRect(0, top + kStepHeight + 2, kPageWidth, 2));
}

QPushButton* AddButton(QWidget* parent, const QString& text, const QRect& place) {
  auto* button = new QPushButton(text, parent);
  button->setGeometry(place);
  return button;
}

QPixmap Banner(const char* resource) {
  // A resource that cannot be opened gives an empty pixmap, so the bar simply shows no picture.
  QFile file(resource);
  return file.open(QIODevice::ReadOnly) ? QPixmap::fromImage(DecodeJpeg(file.readAll()))
                                        : QPixmap();
}

// The strip across the bottom with the receiver's photograph at its right
// end, whatever the window's width.
class TBannerBar : public QWidget {
 public:
  explicit TBannerBar(QWidget* parent) : QWidget(parent) {}
  QLabel* strip = nullptr;
  QLabel* photo = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // The strip always spans the whole width. The photo keeps its 196-pixel size and is anchored 8
    // pixels from the right edge.
    const int width = event->size().width();
    strip->setGeometry(0, 0, width, kBottomBarHeight);
    photo->move(width - photo->width() - 8, 0);
    // On a narrow window the buttons keep their place; the photograph goes.
    photo->setVisible(photo->x() >= kButtonsRight + 8);
  }
};

}  // namespace

void TForm1::CreateControls() {
  setWindowTitle(QString(kApplicationTitle) + " ");
  setWindowIcon(QIcon(":/icons/stellixup.png"));
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  // Without this the white palette set just above would not be painted behind the children.
  setAutoFillBackground(true);
  setFont(ArialFont(11));

  // The fixed size makes the scroll area show scroll bars once the window is smaller than 480 ×
  // 306.
  auto* surface = new QWidget;
  surface->setFixedSize(kSurfaceWidth, kSurfaceHeight);
  Label2 = AddLabel(surface, "Serial Recover Utility for Stellix M9", ArialFont(16, true),
                    Qt::black, QRect(0, 8, kSurfaceWidth, 19));
  Label2->setAlignment(Qt::AlignCenter);
  PageControl1 = new QStackedWidget(surface);
  // 464 × 270 less the 4-pixel margins on each side leaves the 456 × 262 that the page constants
  // assume.
  PageControl1->setGeometry(8, 30, kPageWidth + 8, kPageHeight + 8);
  PageControl1->setContentsMargins(4, 4, 4, 4);
  // The stack takes no focus, so Tab moves between the controls of the visible page only.
  PageControl1->setFocusPolicy(Qt::NoFocus);
  // The pages are added in this order, so their stack indexes 0 to 3 match PageIndex;
  // ShowProgressPage sets 3 for TabSheet4.
  CreatePortPage();
  CreateFilePage();
  CreateSwitchOnPage();
  CreateProgressPage();

  Surface = new QScrollArea;
  Surface->setFrameShape(QFrame::NoFrame);
  Surface->setWidget(surface);
  Surface->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Surface->setPalette(white);
  // The viewport paints nothing itself, so the white palette of the scroll area shows through.
  Surface->viewport()->setAutoFillBackground(false);
  // BottomBar has to exist before the layout below adds it.
  CreateBottomBar();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The scroll area has stretch 1 and the bar stretch 0, so any extra height goes to the pages and
  // the bar stays 68 tall.
  layout->addWidget(Surface, 1);
  layout->addWidget(BottomBar, 0);

  OpenDialog1.SetFilter(Tr("Wizard", "Stellix Kernel|*.*"));
}

void TForm1::CreateBottomBar() {
  auto* bar = new TBannerBar(this);
  BottomBar = bar;
  bar->setFixedHeight(kBottomBarHeight);
  // 268 + 12 = 280: the bar never gets narrower than its buttons plus a margin.
  bar->setMinimumWidth(kButtonsRight + 12);
  // The strip is stretched to whatever width resizeEvent gives it. The photo keeps its own size.
  Image2 = bar->strip = new QLabel(bar);
  Image2->setScaledContents(true);
  Image2->setPixmap(Banner(":/banners/banner_strip.jpg"));
  Image1 = bar->photo = new QLabel(bar);
  Image1->resize(196, kBottomBarHeight);
  Image1->setPixmap(Banner(":/banners/banner_receiver.jpg"));

  // Over the banner: the way forward above the way back.
  Button4 = AddButton(bar, Tr("Wizard", "&Далее"), QRect(14, 6, 128, 25));
  Button3 = AddButton(bar, Tr("Wizard", "&Назад"), QRect(14, 37, 128, 25));
  // On the first page there is nothing to go back to.
  Button3->setEnabled(false);
  CancelBtn = AddButton(bar, Tr("Wizard", "&Отмена"), QRect(148, 6, 120, 25));
  CancelBtn->hide();
  // Retry shares its place with Cancel. ShowPhase shows Cancel when waking starts, and ShowStopped
  // hides it before it shows Retry.
  RetryBtn = AddButton(bar, Tr("Wizard", "&Повторить"), QRect(148, 6, 120, 25));
  RetryBtn->hide();
  Button1 = AddButton(bar, Tr("Wizard", "&Закрыть"), QRect(148, 37, 120, 25));
  Button1->hide();
  // Enter presses "Далее" while it is visible and enabled.
  Button4->setDefault(true);
}

void TForm1::FitToScreen() {
  // 480 × (306 + 68) = 480 × 374, the size at which nothing scrolls.
  const QSize design(kSurfaceWidth, kSurfaceHeight + kBottomBarHeight);
  // Room for the frame the window manager adds.
  const QSize room = screen()->availableGeometry().size() - QSize(16, 48);
  // Worked example: with 400 × 300 available, room is 384 × 252, and the window gets that size and
  // scrolls. With 300 × 200 available, room would be 284 × 152, so it is raised to 320 × 200.
  resize(design.boundedTo(room.expandedTo(QSize(320, 200))));
  // The window can widen only by the width of a vertical scroll bar beyond the design size, so the
  // pages never float in empty space.
  setMaximumSize(design + QSize(Surface->verticalScrollBar()->sizeHint().width(), 0));
  move(screen()->availableGeometry().center() - rect().center());
}

void TForm1::CreatePortPage() {
  TabSheet1 = new QWidget;
  PageControl1->addWidget(TabSheet1);
  AddCaption(TabSheet1, Tr("Wizard", "ПОРТ"), QRect(4, 12, 42, 21));
  PortList = new QComboBox(TabSheet1);
  // Entries come only from the port table through FillPortList. Each carries its port number as
  // item data.
  PortList->setEditable(false);
  PortList->setGeometry(47, 12, kFieldWidth, 22);
  PortList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  RefreshBtn = AddButton(TabSheet1, Tr("Wizard", "О&бновить"),
                         QRect(kSideButtonLeft, 10, kSideButtonWidth, 25));
  // Shares the hint row with nothing on this page. UpdatePortPageState shows it when the list is
  // empty.
  NoPortsLabel = AddWarning(
      TabSheet1,
      Tr("Wizard", "Порты не найдены. Подключите кабель или USB-адаптер: список обновится сам."),
      QRect(47, kHintTop, kPageWidth - 51, 26));
  AddRule(TabSheet1, Qt::Horizontal, QRect(0, kRuleTop, kPageWidth, 2));
  AddStep(TabSheet1, 0, Tr("Wizard", "ШАГ 1"),
          Tr("Wizard",
             "Перед началом процесса прошивки ресивера Stellix M9 выключите его выключателем, "
             "расположенным на задней стороне корпуса"));
  AddStep(TabSheet1, 1, Tr("Wizard", "ШАГ 2"),
          Tr("Wizard",
             "Подключите дата-кабель, одной стороной к ком-порту вашего компьютера, другой "
             "стороной к разъему вашего ресивера"));
  AddStep(TabSheet1, 2, Tr("Wizard", "ШАГ 3"),
          Tr("Wizard",
             "Выберите номер ком-порта компьютера, к которому произведено подключение, и нажмите "
             "кнопку \"Далее\""));
}

void TForm1::CreateFilePage() {
  TabSheet2 = new QWidget;
  PageControl1->addWidget(TabSheet2);
  AddCaption(TabSheet2, Tr("Wizard", "ФАЙЛ"), QRect(4, 12, 42, 21));
  Edit1 = new QLineEdit(TabSheet2);
  // The file is set only through OpenBtn's dialog, so the box cannot hold a name the dialog did
  // not accept.
  Edit1->setReadOnly(true);
  Edit1->setGeometry(47, 12, kFieldWidth, 22);
  OpenBtn = AddButton(TabSheet2, Tr("Wizard", "О&бзор..."),
                      QRect(kSideButtonLeft, 10, kSideButtonWidth, 25));
  FileInfoLabel = AddLabel(TabSheet2, QString(), ArialFont(11, true), kInfoColor,
                           QRect(47, kHintTop, kPageWidth - 51, 22));
  AddRule(TabSheet2, Qt::Horizontal, QRect(0, kRuleTop, kPageWidth, 2));

  // Step 4 shares its place with the two image types.
  const int top = kStepTops[0];
  AddCaption(TabSheet2, Tr("Wizard", "ШАГ 4"), QRect(4, top, 42, kStepHeight));
  AddRule(TabSheet2, Qt::Vertical, QRect(45, top, 2, kStepHeight));
  AddInstruction(TabSheet2, Tr("Wizard", "Определите тип прошивки ресивера"),
                 QRect(kTextLeft, top + 2, kTextWidth, 18));
  RadioButton1 = new QRadioButton(Tr("Wizard", "Прошивка &Ядра"), TabSheet2);
  RadioButton1->setFont(ArialFont(11, true));
  RadioButton1->setGeometry(kTextLeft, top + 26, 170, 20);
  // Kernel is the starting choice, matching KernelSelected's initial true.
  RadioButton1->setChecked(true);
  RadioButton2 = new QRadioButton(Tr("Wizard", "Прошивка &RootFS"), TabSheet2);
  RadioButton2->setFont(ArialFont(11, true));
  RadioButton2->setGeometry(kTextLeft + 180, top + 26, 190, 20);
  AddRule(TabSheet2, Qt::Horizontal, QRect(0, top + kStepHeight + 2, kPageWidth, 2));

  AddStep(TabSheet2, 1, Tr("Wizard", "ШАГ 5"),
          Tr("Wizard",
             "Нажмите на кнопку \"Обзор\" и выберите необходимый для загрузки в ресивер файл"));
  AddStep(TabSheet2, 2, Tr("Wizard", "ШАГ 6"),
          Tr("Wizard", "Нажмите кнопку \"Начать прошивку\" и следуйте дальнейшим инструкциям"));
  PortTraceBox = new QCheckBox(
      Tr("Wizard", "Записывать &обмен с портом в файлы (для службы поддержки)"), TabSheet2);
  // 184 + 52 + 6 = 242: below the last step, ending at the page's bottom of 262.
  PortTraceBox->setGeometry(4, kStepTops[2] + kStepHeight + 6, kPageWidth - 8, 20);
}

void TForm1::CreateSwitchOnPage() {
  TabSheet3 = new QWidget;
  PageControl1->addWidget(TabSheet3);
  AddInstruction(TabSheet3,
                 Tr("Wizard",
                    "Включите ресивер выключателем, расположенным на задней стороне корпуса, после "
                    "чего прошивка ресивера начнется автоматически"),
                 QRect(8, 12, kPageWidth - 16, 48));
  WaitingBar = new QProgressBar(TabSheet3);
  WaitingBar->setGeometry(8, 72, 160, 14);
  WaitingBar->setRange(0, 0);  // busy: moves while the program waits
  WaitingBar->setTextVisible(false);
  WaitingLabel = AddLabel(TabSheet3, QString(), ArialFont(11, true), kInfoColor,
                          QRect(176, 70, kPageWidth - 184, 18));
  NoAnswerLabel = AddWarning(
      TabSheet3,
      Tr("Wizard",
         "Ресивер не отвечает. Проверьте кабель, выбранный порт и выключатель питания "
         "ресивера. Ожидание продолжается."),
      QRect(8, 94, kPageWidth - 16, 40));
  AddRule(TabSheet3, Qt::Horizontal, QRect(0, 142, kPageWidth, 2));
  AddInstruction(TabSheet3,
                 Tr("Wizard",
                    "Дождитесь полного окончания процесса прошивки, после чего выключите и "
                    "включите ресивер выключателем, расположенным на задней стороне ресивера"),
                 QRect(8, 156, kPageWidth - 16, 64));
}

void TForm1::CreateProgressPage() {
  TabSheet4 = new QWidget;
  PageControl1->addWidget(TabSheet4);
  const QFont small_caption = TahomaFont(9, true);
  AddLabel(TabSheet4, Tr("Wizard", "процесс"), small_caption, Qt::black, QRect(0, 5, 50, 17));
  ProgressBar1 = new QProgressBar(TabSheet4);
  ProgressBar1->setGeometry(52, 6, kPageWidth - 56, 15);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  AddLabel(TabSheet4, Tr("Wizard", "детали:"), small_caption, Qt::black, QRect(0, 24, 50, 17));
  InfoLabel = AddLabel(TabSheet4, Tr("Wizard", "ожидание подключения ресивера"),
                       ArialFont(10, true), kInfoColor, QRect(52, 25, kPageWidth - 56, 28));
  InfoLabel->setWordWrap(true);
  InfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  const char* phases[4] = {QT_TRANSLATE_NOOP("Wizard", "Подключение"),
                           QT_TRANSLATE_NOOP("Wizard", "Меню загрузчика"),
                           QT_TRANSLATE_NOOP("Wizard", "Передача файла"),
                           QT_TRANSLATE_NOOP("Wizard", "Запись во Flash")};
  // 456 / 4 = 114 pixels for each phase name, side by side across the page.
  constexpr int kPhaseWidth = kPageWidth / 4;
  for (int i = 0; i < 4; ++i) {
    PhaseLabels[i] = AddLabel(TabSheet4, Tr("Wizard", phases[i]), ArialFont(10), Qt::black,
                              QRect(i * kPhaseWidth, 56, kPhaseWidth, 16));
    // The bare translated name is kept, so ShowPhase can add its ✓ or ▶ mark without the marks
    // piling up.
    PhaseLabels[i]->setProperty("phase", PhaseLabels[i]->text());
    // Greyed out until ShowPhase reaches or passes the phase.
    PhaseLabels[i]->setEnabled(false);
  }
  FlashWarningLabel = AddWarning(
      TabSheet4,
      Tr("Wizard", "Идёт запись во Flash: не выключайте ресивер и не отсоединяйте кабель!"),
      QRect(0, 74, kPageWidth, 16));

  LogMemo = new QPlainTextEdit(TabSheet4);
  LogMemo->setGeometry(0, 92, kPageWidth, 140);
  // The scroll bar is always shown, so lines do not rewrap when the log first grows past its
  // height.
  LogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  LogMemo->setReadOnly(true);  // the log is a record, not a notepad
  // Read-only still allows selecting and copying part of the log with mouse or keyboard.
  LogMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  CopyLogBtn = AddButton(TabSheet4, Tr("Wizard", "&Копировать"), QRect(0, 236, 120, 25));
  SaveLogBtn = AddButton(TabSheet4, Tr("Wizard", "&Сохранить журнал..."), QRect(126, 236, 170, 25));
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The list may have changed while the window was hidden.
  if (PageIndex == 0) FillPortList();
}

}  // namespace qor::app
