#pragma once
// "Compare Filenames": pairs the new files of a storage with the items whose
// file is missing by how alike their names are. The slider sets how many
// characters two names may differ by (0: only in letter case); the pairs,
// and the names of either side that found none, are shown as it moves. OK
// (only while there is a pair) hands the pairs to the caller. Each
// comparison runs under a progress window "Calculating...".
#include <QDialog>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QSlider;

namespace skarvel {

class IInstanceData;
class TFuzzyFilenameMatcher;

class TFuzzyCompareFilenamesForm : public QDialog {
  Q_OBJECT

 public:
  // iLeft the new files' names, iRight the missing items' names.
  TFuzzyCompareFilenamesForm(QWidget* iOwner, std::vector<std::string> iLeft, std::vector<std::string> iRight,
                             IInstanceData& iInstance);
  ~TFuzzyCompareFilenamesForm() override;

  // (index into the new names, index into the missing ones), in the order
  // the new names chose them.
  const std::vector<std::pair<size_t, size_t>>& Matches() const { return fMatches; }
  // Pairs the names again at the slider's position.
  void Recalculate();

  QSlider* AccuracySlider() const { return fAccuracy; }
  QListWidget* MatchingList() const { return fMatching; }
  QListWidget* NewList() const { return fNew; }
  QListWidget* OldList() const { return fOld; }
  QPushButton* OkButton() const { return fOk; }

 protected:
  void showEvent(QShowEvent* iEvent) override;

 private:
  IInstanceData& fInstance;
  std::vector<std::string> fLeftFilenames;
  std::vector<std::string> fRightFilenames;
  std::unique_ptr<TFuzzyFilenameMatcher> fMatcher;
  std::vector<std::pair<size_t, size_t>> fMatches;
  QSlider* fAccuracy;
  QLabel* fAccuracyValue;
  QListWidget* fMatching;
  QListWidget* fNew;
  QListWidget* fOld;
  QPushButton* fOk;
};

}  // namespace skarvel
