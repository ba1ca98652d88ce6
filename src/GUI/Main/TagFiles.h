#pragma once
// The file tagger, run mode "tag": browsers of folders on the left, the item
// properties dialog of the chosen file embedded on the right, where its tag
// is edited and written back ("Export..."). The browsers come from the preset
// "SkarvelTag.skb" in the root folder, saved again when the window closes.
#include <QWidget>

#include <memory>
#include <string>

#include "Instance/core/BaseInstanceForm.h"
#include "Instance/core/Modules.h"
#include "GUI/Framework/GUIForm.h"
#include "GUI/Framework/WindowPlacement.h"
#include "Instance/core/MainWindow.h"

class QLabel;
class QSplitter;

namespace skarvel {

class IPlaylist;
class TBaseBrowserHostForm;
class TEditPlaylistItemForm;
class TPlaylistDropHandler;

inline constexpr const char* TAGGER_PRESET_FILE = "SkarvelTag.skb";

class TTagFilesForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TTagFilesForm, TBaseInstanceForm)

public:
  explicit TTagFilesForm(IInstanceData& iInstance);
  ~TTagFilesForm() override;

  // Opens the first of the items in the properties dialog on the right, in place of any open one.
  void EditItemOfPlaylist(const std::shared_ptr<IPlaylist>& iItems);

  TBaseBrowserHostForm* BrowserHost() const { return fBrowserHost; }
  QWidget* BrowserPanel() const { return fBrowserPanel; }
  QWidget* RightPanel() const { return fRightPanel; }
  QLabel* Hint() const { return fHint; }
  TEditPlaylistItemForm* ItemDialog() const { return fDialog; }
  TPlaylistDropHandler* DropHandler() const { return fDropHandler; }
  // Saves the preset, the window's position and the browser width.
  void SaveState();

protected:
  void showEvent(QShowEvent* iEvent) override;

private:
  void CloseItemDialog();

  QSplitter* fSplitter;
  QWidget* fBrowserPanel;
  QWidget* fRightPanel;
  QLabel* fHint;
  TBaseBrowserHostForm* fBrowserHost;
  TEditPlaylistItemForm* fDialog = nullptr;
  TPlaylistDropHandler* fDropHandler;
  TQtFormPlacement fPlacement{*this};
  bool fFirstShow = true;
};

class IRemoteController;

// With the global option "remote controls in file tagger and database
// applications" the remote controls serve the tagger while the scope lives;
// without it they stay off.
class TRemotesForTaggingScope {
public:
  explicit TRemotesForTaggingScope(IInstanceData& iInstance);
  ~TRemotesForTaggingScope();
  TRemotesForTaggingScope(const TRemotesForTaggingScope&) = delete;
  TRemotesForTaggingScope& operator=(const TRemotesForTaggingScope&) = delete;
  // Whether the scope switched the remote controls on.
  bool SwitchedOn() const { return fRemotes != nullptr; }

private:
  std::shared_ptr<IRemoteController> fRemotes;
};

// The run mode "tag": the tagger's window until it closes.
class TTagMainWindow : public TBaseMainWindow {
public:
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fExitCode; }

private:
  int fExitCode = 0;
};

}  // namespace skarvel
