#pragma once
// The clipboard as the core sees it: texts under named formats. The GUI
// backs it with the system clipboard; without a GUI an in-process clipboard
// serves, so that copying and pasting lists works headless and in tests.
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace skarvel {

class ISerializableList;

class IClipboard {
public:
  virtual ~IClipboard() = default;
  // Replaces the whole clipboard content with one format.
  virtual void SetText(const std::string& iFormat, const std::string& iText) = 0;
  virtual bool TryGetText(const std::string& iFormat, std::string& oText) = 0;
  virtual bool HasFormat(const std::string& iFormat) = 0;
};

class TInProcessClipboard final : public IClipboard {
public:
  void SetText(const std::string& iFormat, const std::string& iText) override;
  bool TryGetText(const std::string& iFormat, std::string& oText) override;
  bool HasFormat(const std::string& iFormat) override;

private:
  std::mutex fMutex;
  std::map<std::string, std::string> fContent;
};

// The process's clipboard; the GUI installs the system clipboard here.
IClipboard& Clipboard();
void SetClipboard(std::shared_ptr<IClipboard> iClipboard);

// A list's XML form under its clipboard format ("Skarvel " + node name).
void CopyListToClipboard(ISerializableList& iList, IClipboard& iClipboard);
// Loads the list from the clipboard when it holds the list's format; false otherwise.
bool PasteListFromClipboard(ISerializableList& iList, IClipboard& iClipboard);

}  // namespace skarvel
