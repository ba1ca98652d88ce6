#pragma once
// Notes the title of every progress window shown while it lives, even one
// that closes again before the test gets control back.
#include <QApplication>
#include <QEvent>
#include <QObject>

#include <string>
#include <vector>

#include "GUI/Framework/ProgressForm.h"

namespace skarvel::test {

class TProgressWindowWatch : public QObject {
public:
  TProgressWindowWatch() { qApp->installEventFilter(this); }
  ~TProgressWindowWatch() override { qApp->removeEventFilter(this); }

  std::vector<std::string> Shown;

protected:
  bool eventFilter(QObject* iObject, QEvent* iEvent) override {
    if (iEvent->type() == QEvent::Show)
      if (auto* form = qobject_cast<TProgressForm*>(iObject)) Shown.push_back(form->windowTitle().toStdString());
    return false;
  }
};

}  // namespace skarvel::test
