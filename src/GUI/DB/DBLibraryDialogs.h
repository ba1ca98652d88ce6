#pragma once
// The questions of the library exporters as windows: the save dialog of the
// exporter's file types, a text with its earlier entries, and the playlist
// save dialog that also picks the playlist format.
#include <string>
#include <vector>

#include "DB/Library/DBLibrary.h"

namespace skarvel {

class IInstanceData;

// Qt's filter text of "caption=mask" lines: "caption;;caption", the masks
// being part of the captions already.
std::string DBLibraryDialogFilter(const IStringsPtr& iFilter);
// The earlier entries of a history, newest first, and adding one at the top
// (kept in "preferences" [InputHistory], at most 20, no repeats).
std::vector<std::string> ReadInputHistory(IInstanceData& iInstance, const std::string& iKey);
void AddInputHistory(IInstanceData& iInstance, const std::string& iKey, const std::string& iValue);

class TQtDBLibraryDialogs final : public IDBLibraryDialogs {
 public:
  explicit TQtDBLibraryDialogs(IInstanceData& iInstance) : fInstance(iInstance) {}
  bool PromptSaveFilename(const IStringsPtr& iFilter, const std::string& iDefaultExtension,
                          std::string& ioFilename) override;
  bool InputQueryWithHistory(const std::string& iHistoryKey, const std::string& iCaption, const std::string& iPrompt,
                             std::string& ioValue) override;
  bool SelectPlaylistExporter(const std::string& iCaption, std::string& oFilename, std::string& oClassID) override;
  bool SelectItem(const std::string& iCaption, const std::vector<std::string>& iItems, int& ioIndex) override;

 private:
  IInstanceData& fInstance;
};

}  // namespace skarvel
