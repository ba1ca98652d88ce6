#include "GUI/Framework/GuardedApplication.h"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <mutex>

#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

std::mutex gLogMutex;
ISystemLogPtr gLog;
// True while an error is on screen: what a handler throws meanwhile (a paint
// that fails on every repaint under the box) is logged, not shown again.
std::atomic<bool> gShowing{false};

void LogWindowError(const std::string& iText) {
  ISystemLogPtr log;
  {
    std::lock_guard<std::mutex> guard(gLogMutex);
    log = gLog;
  }
  if (log)
    log->Log(lcError, iText);
  else
    std::cerr << iText << std::endl;
}

}  // namespace

namespace {

// The program's icon, drawn: an on-air lamp with its waves on a dark
// rounded square, at the sizes desktops ask for.
QIcon DrawProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1F, 0x2A, 0x44));
    painter.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
    painter.setBrush(QColor(0xE0, 0x30, 0x30));
    painter.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.13, s * 0.13);
    QPen wave(QColor(0xF2, 0xF2, 0xF2));
    wave.setWidthF(std::max<qreal>(1.0, s * 0.07));
    wave.setCapStyle(Qt::RoundCap);
    painter.setPen(wave);
    painter.setBrush(Qt::NoBrush);
    for (qreal r : {0.25, 0.37}) {
      const QRectF arc(s * (0.5 - r), s * (0.5 - r), s * 2 * r, s * 2 * r);
      painter.drawArc(arc, -45 * 16, 90 * 16);
      painter.drawArc(arc, 135 * 16, 90 * 16);
    }
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

TGuardedApplication::TGuardedApplication(int& ioArgc, char** iArgv) : QApplication(ioArgc, iArgv) {
  setWindowIcon(DrawProgramIcon());
}

bool TGuardedApplication::notify(QObject* iReceiver, QEvent* iEvent) {
  try {
    return QApplication::notify(iReceiver, iEvent);
  } catch (const std::exception& e) {
    ReportWindowError(e.what());
  } catch (...) {
    ReportWindowError(Translate("An unknown error occurred."));
  }
  return false;
}

void SetWindowErrorLog(ISystemLogPtr iLog) {
  std::lock_guard<std::mutex> guard(gLogMutex);
  gLog = std::move(iLog);
}

void ReportWindowError(const std::string& iError) {
  try {
    LogWindowError("A window's action failed: " + iError);
    const bool guiThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!guiThread || gShowing.exchange(true)) return;
    struct TShown {
      ~TShown() { gShowing = false; }
    } shown;
    GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iError, mbiError, {mrOK}, mrOK});
  } catch (...) {
    // Telling failed as well (no memory, a broken dialog): the program goes on.
  }
}

}  // namespace skarvel
