/*
 * Shows how two lists of file names pair up at a chosen tolerance and keeps the pairs as indices
 * into those lists. Recalculate does the work: it runs when the dialog is shown and whenever the
 * slider settles on a new value, asks the matcher for a matching and fills the three lists from
 * it. The matcher is built once from the dialog's own copies of the names, whose order must not
 * change afterwards, as the pairs refer to positions in them.
 */
#include "GUI/DB/FuzzyCompareFilenamesForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "DB/FuzzyFilenames.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

TFuzzyCompareFilenamesForm::TFuzzyCompareFilenamesForm(QWidget* iOwner, std::vector<std::string> iLeft,
                                                       std::vector<std::string> iRight, IInstanceData& iInstance)
    : QDialog(iOwner), fInstance(iInstance), fLeftFilenames(std::move(iLeft)), fRightFilenames(std::move(iRight)) {
  setWindowTitle(DBText("Compare Filenames"));
  resize(820, 560);
  // Built from the members, because iLeft and iRight have been moved from by now.
  fMatcher = std::make_unique<TFuzzyFilenameMatcher>(fLeftFilenames, fRightFilenames);
  auto* layout = new QVBoxLayout(this);
  auto* accuracy = new QHBoxLayout;
  layout->addLayout(accuracy);
  accuracy->addWidget(new QLabel(DBText("Accuracy:"), this));
  accuracy->addWidget(new QLabel(DBText("exact"), this));
  fAccuracy = new QSlider(Qt::Horizontal, this);
  fAccuracy->setObjectName("tbAccuracy");
  // The slider's position is passed to the matcher unchanged as the distance, from 0 to 10.
  fAccuracy->setRange(0, 10);
  fAccuracy->setValue(0);
  fAccuracy->setTickPosition(QSlider::TicksBelow);
  fAccuracy->setPageStep(1);
  // A drag compares once, where the slider is let go.
  fAccuracy->setTracking(false);
  accuracy->addWidget(fAccuracy, 1);
  accuracy->addWidget(new QLabel(DBText("fuzzy"), this));
  fAccuracyValue = new QLabel(this);
  accuracy->addWidget(fAccuracyValue);

  auto* lists = new QGridLayout;
  layout->addLayout(lists, 1);
  lists->addWidget(new QLabel(DBText("Matching Filenames"), this), 0, 0, 1, 2);
  fMatching = new QListWidget(this);
  lists->addWidget(fMatching, 1, 0, 1, 2);
  lists->addWidget(new QLabel(DBText("Not Matching - New"), this), 2, 0);
  lists->addWidget(new QLabel(DBText("Not Matching - Old"), this), 2, 1);
  fNew = new QListWidget(this);
  fOld = new QListWidget(this);
  lists->addWidget(fNew, 3, 0);
  lists->addWidget(fOld, 3, 1);
  lists->setRowStretch(1, 2);
  lists->setRowStretch(3, 1);
  fOk = AddDBDialogButtons(*this, *layout);
  // Stays off until Recalculate has found a pair.
  fOk->setEnabled(false);
  connect(fAccuracy, &QSlider::valueChanged, this, [this] { Recalculate(); });
}

// Defined here, where TFuzzyFilenameMatcher is a complete type; the header only declares it, and
// unique_ptr cannot delete an incomplete type.
TFuzzyCompareFilenamesForm::~TFuzzyCompareFilenamesForm() = default;

// The first comparison happens here, not in the constructor, so Matches is empty before the dialog
// is shown.
void TFuzzyCompareFilenamesForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  Recalculate();
}

void TFuzzyCompareFilenamesForm::Recalculate() {
  const auto distance = static_cast<size_t>(fAccuracy->value());
  fAccuracyValue->setText(QString::number(distance));
  // The old result goes before the matching starts, so a cancelled or failed run leaves no stale
  // pairs and OK stays off.
  fMatches.clear();
  fMatching->clear();
  fNew->clear();
  fOld->clear();
  fOk->setEnabled(false);
  TFilenameMatching matching;
  try {
    // The indicator belongs to the try block and is released before a handler runs, thus before
    // the error message appears.
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Calculating..."), acAlways, false);
    matching = fMatcher->Match(distance, progress);
  } catch (const EAbort&) {
    // Cancelled: no pairs until the slider moves again.
    return;
  } catch (const std::exception& e) {
    // No pairs either, and the user learns why.
    GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), e.what(), mbiError, {mrOK}, mrOK});
    return;
  }
  for (const TFilenameMatch& pair : matching.Pairs) {
    // fMatches gets the indices in the same order as the rows of the list, so row 2 shows
    // fMatches[2].
    fMatches.emplace_back(pair.Left, pair.Right);
    fMatching->addItem(QString::fromStdString(fLeftFilenames[pair.Left] + " -> " + fRightFilenames[pair.Right]));
  }
  for (size_t l : matching.UnmatchedLeft) fNew->addItem(QString::fromStdString(fLeftFilenames[l]));
  for (size_t r : matching.UnmatchedRight) fOld->addItem(QString::fromStdString(fRightFilenames[r]));
  fOk->setEnabled(!fMatches.empty());
}

}  // namespace skarvel
