#pragma once
// A progress indicator that writes down what it is told. It serves every
// kind of progress access itself; a sub-indicator is a recorder of its own,
// titled by the name it was opened with and kept in Subs, so a test can read
// what each step of a run showed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/StringsInterface.h"

namespace skarvel::test {

class TRecordingProgress final : public IProgressIndicator,
                                 public IProgressIndicatorAccess,
                                 public ISimpleProgressIndicatorAccess,
                                 public IProgressIndicatorProvider,
                                 public std::enable_shared_from_this<TRecordingProgress> {
public:
  struct TSubIndicator {
    std::string Title;
    bool AllowSubIndicator;
    TAutoClose AutoClose;
    std::shared_ptr<TRecordingProgress> Progress;
  };

  explicit TRecordingProgress(std::string iTitle = "", TAbortRetryIgnore iAnswer = ariAbort)
      : Title(std::move(iTitle)), Answer(iAnswer) {}

  IProgressIndicatorAccessPtr StartProgress() override {
    Note("start");
    return shared_from_this();
  }
  IProgressIndicatorAccessPtr StartProgressWithCount(int64_t iCount, TProgressRateMode iRateMode) override {
    Note("count " + std::to_string(iCount) + " " + std::to_string(iRateMode));
    Counts.push_back(iCount);
    RateMode = iRateMode;
    return shared_from_this();
  }
  IProgressIndicatorAccessPtr StartProgressWithItems(const IStringsPtr& iItems) override {
    Note("items " + iItems->GetCommaText());
    Items = iItems->ToStringArray();
    return shared_from_this();
  }
  ISimpleProgressIndicatorAccessPtr StartSimpleProgress(int64_t iMax, TProgressRateMode iRateMode) override {
    Note("simple " + std::to_string(iMax) + " " + std::to_string(iRateMode));
    SimpleMaxima.push_back(iMax);
    RateMode = iRateMode;
    return shared_from_this();
  }
  // A new recorder for the step, answering as this one does.
  IProgressIndicatorPtr CreateProgressIndicator(const std::string& iTitle, bool iAllowSubIndicator,
                                                TAutoClose iAutoClose) override {
    Note("sub " + iTitle + " " + std::to_string(iAllowSubIndicator) + " " + std::to_string(iAutoClose));
    auto sub = std::make_shared<TRecordingProgress>(iTitle, Answer);
    Subs.push_back({iTitle, iAllowSubIndicator, iAutoClose, sub});
    return sub;
  }
  TAbortRetryIgnore QueryAbortRetryIgnore(const std::string& iMessage) override {
    Note("ask " + iMessage);
    return Answer;
  }
  void SetResult(const std::string& iValue) override { Note("result " + iValue); }
  void SetError(const std::string& iValue) override {
    Note("error " + iValue);
    Errors.push_back(iValue);
  }
  void SetCurrentItem(const std::string& iValue) override {
    Note("item " + iValue);
    CurrentItems.push_back(iValue);
  }
  void SetPosition(int64_t iValue) override {
    Note("position " + std::to_string(iValue));
    Position = iValue;
  }
  void StepIt() override {
    Note("step");
    ++Steps;
  }

  // The titles of the sub-indicators, in the order they were opened.
  std::vector<std::string> SubTitles() const {
    std::vector<std::string> titles;
    for (const auto& sub : Subs) titles.push_back(sub.Title);
    return titles;
  }
  // The last error shown, "" when none was.
  std::string LastError() const {
    return Errors.empty() ? std::string() : Errors.back();
  }

  // The title it was opened with ("" for the top indicator) and its answer
  // to every abort/retry/ignore question.
  const std::string Title;
  TAbortRetryIgnore Answer;

  // Every call in order, each as "<what> <arguments>;", for example
  // "count 3 1;sub a.mp3 1 0;step;".
  std::string Calls;
  std::vector<int64_t> Counts;        // of each counted progress
  std::vector<int64_t> SimpleMaxima;  // of each simple progress
  TProgressRateMode RateMode = rmNone;
  std::vector<std::string> Items;  // of the last item-list progress
  std::vector<TSubIndicator> Subs;
  std::vector<std::string> Errors;
  std::vector<std::string> CurrentItems;
  int64_t Position = 0;
  int Steps = 0;

private:
  void Note(const std::string& iCall) { Calls += iCall + ";"; }
};

}  // namespace skarvel::test
