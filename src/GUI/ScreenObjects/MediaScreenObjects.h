#pragma once
// Screen objects that host richer content: a picture from a file, a small
// pre-listen player for an item dropped onto it, the mix editor following
// the playlist selection, and a web page.
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/ToolWindow.h"

class QLabel;
class QSlider;
class QToolButton;

namespace skarvel {

class IPlaylist;
class IPlaylistItem;
class ISourceControl;
class TMixEditorForm;
class TPlaylistDropHandler;

// A picture, centred and not stretched; a file that does not load keeps the picture shown.
class TImageToolWindowForm : public TBaseToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TImageToolWindowForm, TBaseToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Image").Description("Image"); }
  explicit TImageToolWindowForm(IInstanceData& iInstance);
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  std::string GetDefaultCaption() override;
  int GetPreferredHeight() override;
  const std::string& GetFilename() const { return fFilename; }
  void SetFilename(const std::string& iFilename);
  QLabel* ImageControl() const { return fImage; }

private:
  QLabel* fImage;
  std::string fFilename;
};

// Pre-listens one item on the routing node "PFLScreenObject": dropped rows
// of a playlist (several become a container, with Shift their hook
// container) or one file from outside the program.
class TPFLToolWindowForm : public TBaseToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TPFLToolWindowForm, TBaseToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PFLPlayer").Description("PFL Player"); }
  explicit TPFLToolWindowForm(IInstanceData& iInstance);
  ~TPFLToolWindowForm() override;

  // Starts pre-listening the item in place of the one loaded.
  void OpenItem(const std::shared_ptr<IPlaylistItem>& iItem);
  // The dropped rows as the drop makes them into one item (empty for none).
  std::shared_ptr<IPlaylistItem> ItemOfDrop(const std::shared_ptr<IPlaylist>& iItems, bool iShift);
  void UpdateControls();
  // The 100 ms step: the track bar and the time panel follow the position.
  void UpdatePosition();
  void StartPlayback();
  void PausePlayback();
  void JumpToEnd();
  void CloseItem();

  const std::shared_ptr<ISourceControl>& SourceControl() const { return fPFLSourceControl; }
  QSlider* PositionBar() const { return fPosition; }
  QToolButton* StartButton() const { return fStart; }
  QToolButton* PauseButton() const { return fPause; }
  QToolButton* EndButton() const { return fEndMon; }
  QToolButton* CloseButton() const { return fClose; }
  QLabel* TimePanel() const { return fTime; }
  TPlaylistDropHandler* DropHandler() const { return fDropHandler; }

private:
  void Seek(int iTrackPosition);
  void ReleaseSourceControl();

  QSlider* fPosition;
  QWidget* fBottom;
  QToolButton *fStart, *fPause, *fEndMon, *fClose;
  QLabel* fTime;
  TClockTimer fTimer;
  std::shared_ptr<ISourceControl> fPFLSourceControl;
  bool fDontSeek = false;
  TPlaylistDropHandler* fDropHandler;
};

enum TMixEditorToolWindowOption { metwoFollowSelection, metwoAutoZoom };
SKARVEL_DESCRIBE_ENUM(TMixEditorToolWindowOption, "metwo", (metwoFollowSelection, "Follow playlist selection"),
                      (metwoAutoZoom, "Automatically zoom to first mix point"))
using TMixEditorToolWindowOptions = TSet<TMixEditorToolWindowOption>;

// The mix editor, embedded: it follows the selection of the playlist
// windows (one selected row brings it and the rows after it, at most
// "ItemCount"; several rows come as they are) and edits the transitions of
// those items themselves, so an edit reaches the playlist at once.
class TMixEditorToolWindowForm : public TBaseToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TMixEditorToolWindowForm, TBaseToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("MixEditor").Description("Mix Editor"); }
  explicit TMixEditorToolWindowForm(IInstanceData& iInstance);
  ~TMixEditorToolWindowForm() override;
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  void PlaylistItemsSelected(const IInterfacePtr& iParent, const IInterfacePtr& iSelection) override;

  TMixEditorToolWindowOptions GetOptions() const { return fOptions; }
  void SetOptions(TMixEditorToolWindowOptions iOptions) { fOptions = iOptions; }
  int GetItemCount() const { return fItemCount; }
  void SetItemCount(int iCount) { fItemCount = iCount; }
  // The items handed to the editor last (those of them it can edit are in its own playlist).
  const std::shared_ptr<IPlaylist>& Playlist() const { return fPlaylist; }
  TMixEditorForm* MixEditor() const { return fMixEditor; }
  // Why the last selection could not be shown; hidden when it was.
  QLabel* Notice() const { return fNotice; }

private:
  void SetPlaylist(const std::shared_ptr<IPlaylist>& iPlaylist);
  TMixEditorForm* fMixEditor;
  QLabel* fNotice;
  std::shared_ptr<IPlaylist> fPlaylist;
  TMixEditorToolWindowOptions fOptions{metwoFollowSelection, metwoAutoZoom};
  int fItemCount = 3;
};

// A web page; "SETURL <address>" goes elsewhere without changing the setting.
class TWebBrowserToolWindowForm : public TBaseToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TWebBrowserToolWindowForm, TBaseToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("WebBrowser").Description("Web Browser"); }
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcExecuteCommand); }
  explicit TWebBrowserToolWindowForm(IInstanceData& iInstance);
  ~TWebBrowserToolWindowForm() override;
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  std::string GetDefaultCaption() override;
  const std::string& GetURL() const { return fURL; }
  void SetURL(std::string iURL) { fURL = std::move(iURL); }
  // The address the view was last sent to; empty before the first one.
  const std::string& ShownURL() const { return fShownURL; }
  // True when this build can show web pages.
  static bool WebViewAvailable();
  // The text in the object's place when the build cannot show web pages.
  QLabel* Notice() const { return fNotice; }

protected:
  void DoExecuteCommand(const std::string& iCommand) override;
  void showEvent(QShowEvent* iEvent) override;

private:
  void Navigate(const std::string& iURL);
  std::string fURL;
  std::string fShownURL;
  bool fFirstShow = true;
  QLabel* fNotice = nullptr;
  QWidget* fView = nullptr;
};

// Enters the kinds of this file into the factory under IToolWindow.
void DescribeMediaScreenObjects(class TModuleDescription& d);

}  // namespace skarvel
