// The port list: what each port is, refreshed as adapters come and go.
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QPushButton>

#include "app/wizard/wizard_form.hpp"

namespace qor::app {

namespace {

// A refresh waits this long after the last change in /dev: a plugged adapter
// makes several entries one after the other.
constexpr int kRefreshDelayMs = 1000;

QString KindText(TPortKind kind) {
  switch (kind) {
    case TPortKind::BuiltIn:
      return Tr("Ports", "встроенный последовательный порт");
    case TPortKind::UsbSerial:
      return Tr("Ports", "USB-адаптер последовательного порта");
    case TPortKind::UsbModem:
      return Tr("Ports", "USB-устройство (CDC ACM)");
    case TPortKind::Environment:
      return Tr("Ports", "задан переменной окружения");
    case TPortKind::Other:
      break;
  }
  return Tr("Ports", "последовательный порт");
}

// "COM23 — USB-адаптер последовательного порта, FT232R USB UART (/dev/ttyUSB0)"
QString EntryText(const TSerialPort& port, const TPortDescription& d) {
  QString what = KindText(d.Kind);
  if (!d.Model.empty()) what += ", " + QString::fromStdString(d.Model);
  return QString("COM%1 — %2 (%3)").arg(port.Number).arg(what, QString::fromStdString(d.Device));
}

}  // namespace

void TForm1::LoadSerialPorts(QStringList& strings) {
  strings.clear();
  for (const TSerialPort& port : ListSerialPorts(port_sources_)) {
    strings << EntryText(port, DescribeSerialPort(port, port_sources_));
  }
}

void TForm1::FillPortList() {
  // Sorted by number, as the table gives them; the chosen port stays chosen.
  const int chosen = PortList->currentIndex() >= 0 ? PortList->currentData().toInt()
                                                   : SockPort.ComNumber();
  QStringList entries;
  LoadSerialPorts(entries);
  const QSignalBlocker quiet(PortList);
  PortList->clear();
  int select = entries.isEmpty() ? -1 : 0;
  for (const QString& entry : entries) {
    const int number = entry.mid(3).section(' ', 0, 0).toInt();
    if (number == chosen) select = PortList->count();
    PortList->addItem(entry, number);
  }
  PortList->setCurrentIndex(select);
  // The port shown is the port that opens.
  if (select >= 0) PortListChange();
  UpdatePortPageState();
}

void TForm1::UpdatePortPageState() {
  const bool none = PortList->count() == 0;
  NoPortsLabel->setVisible(none);
  if (PageIndex == 0) Button4->setEnabled(!none);
}

void TForm1::WatchPorts() {
  port_refresh_.setSingleShot(true);
  port_refresh_.setInterval(kRefreshDelayMs);
  connect(&port_refresh_, &QTimer::timeout, this, [this] {
    if (PageIndex == 0) FillPortList();
  });
  // inotify on /dev (and its by-id folder): told when a device node comes or goes.
  QStringList folders;
  for (const auto& dir : {port_sources_.Dev, port_sources_.ById}) {
    const QString path = QString::fromStdString(dir.string());
    if (QFileInfo(path).isDir()) folders << path;
  }
  if (folders.isEmpty()) return;
  port_watcher_ = new QFileSystemWatcher(folders, this);
  connect(port_watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
    if (!port_refresh_.isActive()) port_refresh_.start();
  });
}

}  // namespace qor::app
