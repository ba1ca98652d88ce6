#include "GUI/Main/MainTools.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

TMainToolsForm::TMainToolsForm(IInstanceData& iInstance, QWidget* iParent)
    : QWidget(iParent, Qt::Tool | Qt::WindowStaysOnTopHint),
      TBaseInstanceForm(iInstance, QtMessageLoop(), &fPlacement),
      fPlacement(*this) {
  setWindowTitle(QString::fromStdString(Translate("Tools")));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fMiddle = new QHBoxLayout;
  fMiddle->setSpacing(0);
  // The gap between the left and the right ones while nothing fills the middle.
  fMiddle->addStretch(1);
  layout->addLayout(fMiddle, 1);
  resize(303, 101);
}

TMainToolsForm::~TMainToolsForm() { FormDestroy(); }

int DockedToolWindowHeight(TBaseToolWindowForm& iForm) { return iForm.GetPreferredHeight() + 2 * TOOL_WINDOW_MARGIN; }

QLayout* ToolWindowRoom(TBaseToolWindowForm& iForm, bool iFixHeight) {
  auto* room = new QVBoxLayout;
  room->setContentsMargins(TOOL_WINDOW_MARGIN, TOOL_WINDOW_MARGIN, TOOL_WINDOW_MARGIN, TOOL_WINDOW_MARGIN);
  room->setSpacing(0);
  if (iFixHeight) iForm.setFixedHeight(DockedToolWindowHeight(iForm));
  room->addWidget(&iForm);
  return room;
}

void TMainToolsForm::Dock(TBaseToolWindowForm& iForm, TToolWindowPlacement iPlacement) {
  auto* column = static_cast<QVBoxLayout*>(layout());
  iForm.setParent(this);
  ++fDocked;
  switch (iPlacement) {
    case twcToolsWindowBottom:
      // Below the middle row, above the bottom ones docked before.
      column->insertLayout(fTop + 1, ToolWindowRoom(iForm, true));
      break;
    case twcToolsWindowLeft:
      iForm.setFixedWidth(iForm.width());
      fMiddle->insertLayout(fLeft++, ToolWindowRoom(iForm, false));
      break;
    case twcToolsWindowRight:
      // Left of the right ones docked before, right of the gap.
      iForm.setFixedWidth(iForm.width());
      fMiddle->insertLayout(fLeft + fFill + 1, ToolWindowRoom(iForm, false));
      break;
    case twcToolsWindowFill:
      fMiddle->insertLayout(fLeft + fFill, ToolWindowRoom(iForm, false), 1);
      ++fFill;
      // What fills the middle takes the room the gap kept.
      fMiddle->setStretch(fLeft + fFill, 0);
      break;
    default:
      column->insertLayout(fTop++, ToolWindowRoom(iForm, true));
      break;
  }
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
