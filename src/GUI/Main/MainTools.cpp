#include "GUI/Main/MainTools.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "GUI/QtMessageLoop.h"
#include "GUI/Translate.h"

namespace skarvel {

TMainToolsForm::TMainToolsForm(IInstanceData& iInstance, QWidget* iParent)
    : QWidget(iParent, Qt::Tool | Qt::WindowStaysOnTopHint),
      TBaseInstanceForm(iInstance, QtMessageLoop(), &fPlacement),
      fPlacement(*this) {
  setWindowTitle(QString::fromStdString(Translate("Tools")));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addStretch(1);
  resize(303, 101);
}

TMainToolsForm::~TMainToolsForm() { FormDestroy(); }

void TMainToolsForm::Dock(QWidget* iForm) {
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  iForm->setParent(this);
  layout->insertWidget(fDocked++, iForm);
}

void TMainToolsForm::showEvent(QShowEvent* iEvent) {
  FormShow();
  QWidget::showEvent(iEvent);
}

void TMainToolsForm::closeEvent(QCloseEvent* iEvent) {
  iEvent->ignore();
  hide();
}

}  // namespace skarvel
