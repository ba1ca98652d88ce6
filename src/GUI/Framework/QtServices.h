#pragma once
// What the GUI puts in place of the headless services once a display is
// there: real message dialogs, the system clipboard with the "Skarvel "
// formats, the translations, and opening files with the desktop's handler.
#include <memory>
#include <string>

#include "Classes/interfaces/Clipboard.h"
#include "Classes/interfaces/MessageDialogs.h"

namespace skarvel {

class IInstanceData;

class TQtMessageDialogService final : public IMessageDialogService {
public:
  int ShowCommandLinkDialog(const TCommandLinkDialogRequest& iRequest) override;
  TModalResult ShowMessageBox(const TMessageBoxRequest& iRequest) override;
};

// The system clipboard: each format travels under its own MIME type
// (ClipboardMimeType), so other programs see only what they know. Qt's
// clipboard belongs to the GUI thread: copy and paste run there.
class TSystemClipboard final : public IClipboard {
public:
  void SetText(const std::string& iFormat, const std::string& iText) override;
  bool TryGetText(const std::string& iFormat, std::string& oText) override;
  bool HasFormat(const std::string& iFormat) override;
};

// "application/x-skarvel; format=<name>" for a named format; the plain text
// type for "text/plain" itself.
std::string ClipboardMimeType(const std::string& iFormat);

// Installs the dialog service, the system clipboard and the translations
// (start option "LocaleFolder", language from "Locale" or GUI.ini); undone by
// UninstallGUIServices.
void InstallGUIServices(IInstanceData& iInstance);
void UninstallGUIServices();

// Opens a file or folder with the desktop's handler; false when none took it.
bool OpenWithDesktop(const std::string& iPath);

}  // namespace skarvel
