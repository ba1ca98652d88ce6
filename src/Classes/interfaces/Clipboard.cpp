#include "Classes/interfaces/Clipboard.h"

#include "Classes/lists/SerializableList.h"

namespace skarvel {

void TInProcessClipboard::SetText(const std::string& iFormat, const std::string& iText) {
  std::lock_guard<std::mutex> guard(fMutex);
  fContent.clear();
  fContent[iFormat] = iText;
}

bool TInProcessClipboard::TryGetText(const std::string& iFormat, std::string& oText) {
  std::lock_guard<std::mutex> guard(fMutex);
  auto it = fContent.find(iFormat);
  if (it == fContent.end()) return false;
  oText = it->second;
  return true;
}

bool TInProcessClipboard::HasFormat(const std::string& iFormat) {
  std::lock_guard<std::mutex> guard(fMutex);
  return fContent.count(iFormat) != 0;
}

namespace {
std::mutex gClipboardMutex;
std::shared_ptr<IClipboard>& ClipboardSlot() {
  static std::shared_ptr<IClipboard> clipboard = std::make_shared<TInProcessClipboard>();
  return clipboard;
}
}  // namespace

IClipboard& Clipboard() {
  std::lock_guard<std::mutex> guard(gClipboardMutex);
  return *ClipboardSlot();
}

void SetClipboard(std::shared_ptr<IClipboard> iClipboard) {
  std::lock_guard<std::mutex> guard(gClipboardMutex);
  ClipboardSlot() = iClipboard ? std::move(iClipboard) : std::make_shared<TInProcessClipboard>();
}

void CopyListToClipboard(ISerializableList& iList, IClipboard& iClipboard) {
  iClipboard.SetText(iList.GetClipboardFormatName(), iList.GetXML(false));
}

bool PasteListFromClipboard(ISerializableList& iList, IClipboard& iClipboard) {
  std::string text;
  if (!iClipboard.TryGetText(iList.GetClipboardFormatName(), text)) return false;
  iList.LoadFromXML(CreateXMLDocFromXML(text)->GetDocumentElement());
  return true;
}

}  // namespace skarvel
