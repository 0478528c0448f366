// Choosing and checking the image file.
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cctype>

#include "tests/wizard/wizard_fixture.hpp"

namespace qor::testing {
namespace {

// One signature check: the file's bytes, whether RadioButton2 rather than RadioButton1 sets the
// expected type, and whether CheckImageFile must accept the file.
struct CheckCase {
  const char* name;
  std::string_view bytes;
  bool rootfs_type;
  bool passes;
};

class ImageCheck : public WizardTest, public ::testing::WithParamInterface<CheckCase> {};

// A check on its own must show no message box, whether the file passes or fails.
TEST_P(ImageCheck, SignatureOfTheChosenType) {
  const CheckCase& c = GetParam();
  (c.rootfs_type ? form_.RadioButton2 : form_.RadioButton1)->setChecked(true);
  EXPECT_EQ(form_.CheckImageFile(ImageFile("image.bin", c.bytes)), c.passes);
  EXPECT_TRUE(boxes_.shown.empty());
}

// Joins a signature and the bytes after it; the std::string copies are needed because two
// string_views cannot be added.
std::string Bytes(std::string_view start, std::string_view rest) {
  return std::string(start) + std::string(rest);
}
// Each image is a signature followed by filler, so the cases differ only in which signature leads
// and which type is chosen.
const std::string kKernelImage = Bytes(kKernelStart, "\xFF\xD8 whatever follows\n");
const std::string kRootFsImage = Bytes(kRootFsStart, std::string(300, '\x1A'));

// The case named 'four bytes' is the kernel signature cut to 4 of its 5 bytes, and 'empty' has no
// bytes at all; both must fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageCheck,
    ::testing::Values(CheckCase{"kernel", kKernelImage, false, true},
                      CheckCase{"kernel as rootfs", kKernelImage, true, false},
                      CheckCase{"rootfs", kRootFsImage, true, true},
                      CheckCase{"rootfs as kernel", kRootFsImage, false, false},
                      CheckCase{"wrong signature", "\x00\x52\x50\x4F\x01"sv, false, false},
                      CheckCase{"four bytes", kKernelStart.substr(0, 4), false, false},
                      CheckCase{"short first line", "\x00\x52\n\x50\x4F\x00"sv, false, false},
                      CheckCase{"empty", ""sv, false, false}),
    [](const auto& test) {
      // Parameterized test names may hold only letters, digits and underscores, so every other
      // character becomes '_': 'kernel as rootfs' gives kernel_as_rootfs.
      std::string name = test.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(WizardTest, ImageInADeepFolderIsCheckedByItsFullPath) {
  // Two 60-character folders make the path longer than 80 characters, so a pass shows that the
  // whole long path was read.
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/kernel.img";
  const QString path = ImageFile(deep, kKernelImage);
  ASSERT_GT(path.size(), 80);
  EXPECT_TRUE(form_.CheckImageFile(path));
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(WizardTest, AcceptedFileFillsTheBoxAndTheSize) {
  const QString path = ImageFile("kernel.img", kKernelImage);
  // Leaving the first page; Next stays disabled there until a file is accepted, as the assert
  // below and the later isEnabled check show.
  QTest::mouseClick(form_.Button4, Qt::LeftButton);  // to the file page
  ASSERT_FALSE(form_.Button4->isEnabled());
  bool can_close = true;
  // Calls the dialog's close check directly: for an accepted file can_close stays true, and Edit1,
  // the stored file name and the image size are all filled.
  form_.OpenDialog1CanClose(path, can_close);
  EXPECT_TRUE(can_close);
  EXPECT_EQ(form_.Edit1->text(), path);
  EXPECT_EQ(form_.ImageFileName(), path.toStdString());
  EXPECT_EQ(form_.Recovery.ImageFileSize, static_cast<std::int32_t>(kKernelImage.size()));
  EXPECT_TRUE(form_.Button4->isEnabled());
  // What the page says of it: its size and the signature that passed.
  EXPECT_EQ(form_.FileInfoLabel->text(),
            QString("Размер: %1 байт, подпись KERNEL проверена").arg(kKernelImage.size()));
  EXPECT_EQ(form_.GetImageFileSize(path), static_cast<std::int32_t>(kKernelImage.size()));
  // A file that does not exist gives a size of -1.
  EXPECT_EQ(form_.GetImageFileSize(Missing()), -1);
}

TEST_F(WizardTest, RefusedFileKeepsTheDialogOpenWithItsMessages) {
  const QString wrong = ImageFile("rootfs.img", kRootFsImage);
  const QString kernel = ImageFile("kernel.img", kKernelImage);
  const QString unreadable = Missing();
  struct Refusal {
    QString file;
    bool rootfs_type;
    std::vector<ShownMessage> messages;
  };
  const Refusal refusals[] = {
      {wrong,
       false,
       {{"Error", QMessageBox::Critical, "Файл \"" + wrong + "\" не является файлом KERNEL"}}},
      {kernel,
       true,
       {{"Error", QMessageBox::Critical, "Файл \"" + kernel + "\" не является файлом RootFS"}}},
      // Both messages, the access error first.
      {unreadable,
       false,
       {{"Error", QMessageBox::Critical, "Ошибка доступа к файлу " + unreadable},
        {"Error", QMessageBox::Critical, "Файл \"" + unreadable + "\" не является файлом KERNEL"}}},
  };
  for (const Refusal& r : refusals) {
    (r.rootfs_type ? form_.RadioButton2 : form_.RadioButton1)->setChecked(true);
    // Cleared on each pass so that the comparison covers only this file's boxes; can_close must
    // come back false and Edit1 must stay empty every time.
    boxes_.shown.clear();
    bool can_close = true;
    form_.OpenDialog1CanClose(r.file, can_close);
    EXPECT_FALSE(can_close);
    EXPECT_EQ(boxes_.shown, r.messages);
    EXPECT_TRUE(form_.Edit1->text().isEmpty());
  }
}

// Through the real dialog: a refused file leaves it open, a good one closes it.
TEST_F(WizardTest, FileDialogStaysOpenUntilAnImagePasses) {
  const QString wrong = ImageFile("wrong.img", "not an image at all");
  const QString good = ImageFile("kernel.img", kKernelImage);
  bool stayed_open = false;
  QStringList name_filters;
  // The zero timer fires inside the dialog's own event loop, which the click on OpenBtn below
  // starts, so by then the dialog exists.
  QTimer::singleShot(0, [&] {
    QFileDialog* dialog = form_.OpenDialog1.Window();
    name_filters = dialog->nameFilters();
    dialog->selectFile(wrong);
    // Accepting through QDialog runs the form's close check: the wrong file is refused and the
    // dialog stays visible, then the good file closes it.
    static_cast<QDialog*>(dialog)->accept();
    stayed_open = dialog->isVisible();
    dialog->selectFile(good);
    static_cast<QDialog*>(dialog)->accept();
  });
  QTest::mouseClick(form_.Button4, Qt::LeftButton);  // to the file page
  QTest::mouseClick(form_.OpenBtn, Qt::LeftButton);
  EXPECT_TRUE(stayed_open);
  EXPECT_EQ(name_filters, QStringList{"Stellix Kernel (*)"});
  // Once it has closed, the form holds no dialog window.
  EXPECT_EQ(form_.OpenDialog1.Window(), nullptr);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "Файл \"" + wrong + "\" не является файлом KERNEL");
  EXPECT_EQ(form_.Edit1->text(), good);
  EXPECT_TRUE(form_.Button4->isEnabled());
  // The next time the dialog opens in the folder of that file, in this run or the next.
  EXPECT_EQ(app::TOpenImageDialog::LastFolder(), QFileInfo(good).absolutePath());
  QString opened_in;
  // On the second opening this records the folder the dialog starts in and then cancels it.
  QTimer::singleShot(0, [&] {
    opened_in = form_.OpenDialog1.Window()->directory().absolutePath();
    form_.OpenDialog1.Window()->reject();
  });
  QTest::mouseClick(form_.OpenBtn, Qt::LeftButton);
  EXPECT_EQ(opened_in, QFileInfo(good).absolutePath());
}

TEST_F(WizardTest, CancellingTheFileDialogChangesNothing) {
  // Rejecting the dialog must leave the file box empty and Next disabled, with no message shown.
  QTimer::singleShot(0, [&] { form_.OpenDialog1.Window()->reject(); });
  QTest::mouseClick(form_.Button4, Qt::LeftButton);  // to the file page
  QTest::mouseClick(form_.OpenBtn, Qt::LeftButton);
  EXPECT_TRUE(form_.Edit1->text().isEmpty());
  EXPECT_FALSE(form_.Button4->isEnabled());
  EXPECT_TRUE(boxes_.shown.empty());
}

}  // namespace
}  // namespace qor::testing
