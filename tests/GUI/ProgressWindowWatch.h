#pragma once
// Notes the title of every progress window shown while it lives, even one
// that closes again before the test gets control back, and the title of
// every line such a window gets, even one that goes again when it is done.
#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPersistentModelIndex>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "GUI/Framework/ProgressForm.h"

namespace skarvel::test {

class TProgressWindowWatch : public QObject {
public:
  TProgressWindowWatch() { qApp->installEventFilter(this); }
  ~TProgressWindowWatch() override { qApp->removeEventFilter(this); }

  std::vector<std::string> Shown;
  // The titles of the lines, in the order they were given.
  std::vector<std::string> Lines;

protected:
  bool eventFilter(QObject* iObject, QEvent* iEvent) override {
    if (iEvent->type() != QEvent::Show) return false;
    if (auto* form = qobject_cast<TProgressForm*>(iObject)) {
      Shown.push_back(form->windowTitle().toStdString());
      if (auto* withItems = qobject_cast<TProgressWithItemsForm*>(form)) Follow(*withItems->Tasks());
    }
    return false;
  }

private:
  // A line is added empty and named right after; the name is taken when it comes.
  void Follow(QTreeWidget& iTasks) {
    QAbstractItemModel* model = iTasks.model();
    for (int row = 0; row < model->rowCount(); ++row) Take(model->index(row, 0));
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this, model](const QModelIndex& iParent, int iFirst, int iLast) {
              for (int row = iFirst; row <= iLast; ++row) fPending.emplace_back(model->index(row, 0, iParent));
            });
    connect(model, &QAbstractItemModel::dataChanged, this, [this] {
      std::vector<QPersistentModelIndex> waiting;
      for (const QPersistentModelIndex& index : fPending)
        if (index.isValid() && !Take(index)) waiting.push_back(index);
      fPending = std::move(waiting);
    });
  }

  bool Take(const QModelIndex& iIndex) {
    const QString title = iIndex.data().toString();
    if (title.isEmpty()) return false;
    Lines.push_back(title.toStdString());
    return true;
  }

  std::vector<QPersistentModelIndex> fPending;
};

}  // namespace skarvel::test
