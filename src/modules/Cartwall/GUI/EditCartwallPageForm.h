#pragma once
// "Cartwall Page Properties": the order in which NEXT starts a page's carts.
// Carts are dragged from "Available items" into the sequence, within it, and
// back; "Apply" and "OK" write the sequence to the page.
#include <QDialog>

#include "GUI/Framework/GUIForm.h"
#include "Playlist/engine/CartwallInterfaces.h"

class QListWidget;
class QPushButton;

namespace skarvel {

class TEditCartwallPageForm : public QDialog, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEditCartwallPageForm, TBaseInstanceForm)

 public:
  TEditCartwallPageForm(QWidget* iOwner, ICartwallPageControlPtr iPage, IInstanceData& iInstance);

  QListWidget* Sequence() const { return fSequence; }
  QListWidget* Available() const { return fAvailable; }
  QPushButton* ApplyButton() const { return fApply; }
  // What a drop does: an entry of either list into the sequence before
  // iBefore (-1: at the end), or out of the sequence to the end of the
  // available items.
  void MoveToSequence(QListWidget* iFrom, int iRow, int iBefore);
  void MoveToAvailable(int iRow);
  // The slot IDs of the sequence, in order.
  std::vector<std::string> SequenceIDs() const;
  void Apply();

 protected:
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

 private:
  ICartwallPageControlPtr fPage;
  QListWidget* fSequence;
  QListWidget* fAvailable;
  QPushButton* fApply;
};

}  // namespace skarvel
