#pragma once
// The browsers' common ground: a browser is a borderless widget inside a
// browser host, made by its class (registered with the factory under
// IBrowserClass) empty, after asking the user what it needs, or from its
// element of a browser preset (".skb"). It hands its selection out through
// OnInsert; tree-view browsers keep their column widths, order and sort in
// the preset; playlist browsers show a playlist in the column list and let
// its items be dragged out.
#include <QFont>
#include <QTreeView>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "Classes/text/SimpleXMLInterface.h"
#include "GUI/Browsers/BrowserTypes.h"
#include "GUI/Framework/GUIForm.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "Instance/core/Modules.h"

namespace skarvel {

class TBaseBrowserForm;

// What a browser is made with: a custom caption (empty: the default), the
// preset element it comes from (none when made anew) and, for the browsers
// that show one, a folder or a file.
struct TBrowserCreateParams {
  std::string Caption;
  ISXMLNodePtr XML;
  std::string Directory;
  std::string Filename;
};

class IBrowserClass : public virtual IFactoryClass {
public:
  static constexpr TGUID IID = "{8E4C1F62-57A3-4B0D-9C28-3D7A61E5F014}"_guid;
  virtual TBaseBrowserForm* CreateInstanceDefault(QWidget* iOwner, IInstanceData& iInstance) = 0;
  // Asks what the browser needs first; none when the user cancels.
  virtual TBaseBrowserForm* CreateInstanceInteractive(QWidget* iOwner, IInstanceData& iInstance) = 0;
  virtual TBaseBrowserForm* CreateInstanceXML(QWidget* iOwner, IInstanceData& iInstance, const ISXMLNodePtr& iXML) = 0;
};
using IBrowserClassPtr = std::shared_ptr<IBrowserClass>;

// The folder browsers, also registered under the keys of the folder list and the folder tree.
class IDirectoryBrowserClass : public virtual IBrowserClass {
public:
  static constexpr TGUID IID = "{2B7D90E4-6C15-4F83-A0E9-51C4D8F36A27}"_guid;
  virtual TBaseBrowserForm* CreateInstanceDirectory(QWidget* iOwner, IInstanceData& iInstance,
                                                    const std::string& iDirectory) = 0;
};
using IDirectoryBrowserClassPtr = std::shared_ptr<IDirectoryBrowserClass>;
// The keys under which the folder list and the folder tree are found for hot folders.
inline constexpr TGUID DIRECTORY_BROWSER_KEY = "{6F1A3C85-E24B-4D97-8B06-C9E2F7154A3D}"_guid;
inline constexpr TGUID DIRECTORY_TREE_BROWSER_KEY = "{A4D27E19-3B8C-4F60-95E1-7C0B26D8F4E2}"_guid;

// Implemented by the recycle bin browser, so that a host knows it among its
// browsers; its class is registered under this key too, where a host that
// has none finds it.
class IRecycleBinBrowser {
public:
  static constexpr TGUID IID = "{1D4C9130-6BC7-44AE-88FB-612B06817EF1}"_guid;
  virtual ~IRecycleBinBrowser() = default;
};

class TBaseBrowserForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseBrowserForm, TBaseInstanceForm)

public:
  TBaseBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  ~TBaseBrowserForm() override;

  std::string GetClassID() const;
  std::string GetCustomCaption() const { return fCustomCaption; }
  void SetCustomCaption(const std::string& iValue) { fCustomCaption = iValue; }
  // The custom caption, else the class description ("Recycle Bin", "Folder").
  virtual std::string GetCaption();
  virtual std::string GetHintCaption() { return GetCaption(); }
  virtual TBrowserImage GetImage() const = 0;
  // The items to hand out, as a new playlist; an empty one by default.
  virtual IPlaylistPtr GetSelection();
  virtual void Reload() {}
  virtual void ExecuteBrowserCommand(TBrowserCommand) {}
  // An element named by the class ID; "Caption" only when a custom caption is set.
  ISXMLNodePtr SaveAsXML(const ISXMLDocumentPtr& iDocument);
  // Hands the selection to OnInsert when it holds an item.
  virtual void InsertSelection(TInsertPosition iPosition);
  TBrowserOptions Options() const { return fOptions; }

  TBrowserInsertEvent OnInsert;

protected:
  virtual void WriteXMLAttributes(const ISXMLNodePtr&) {}
  IPlaylistPtr NewPlaylist();
  // Called first in the destructor of a browser whose children's signals
  // reach its own members: closing the window (in QWidget's destructor, after
  // those members went) would otherwise still deliver them.
  void DetachChildSignals();
  // The caption of a message box about this browser.
  void ShowError(const std::string& iMessage);

private:
  std::string fCustomCaption;
  TBrowserOptions fOptions;
};

// Column widths ("0": hidden), display order and sort of a tree's header as a preset keeps them.
struct TColumnSettings {
  std::string ColumnWidths;
  std::string ColumnOrder;
  std::string SortColumn;
  std::string SortDirection;
  bool HasSortDirection = false;
};
TColumnSettings ReadColumnSettings(const ISXMLNodePtr& iXML);
void ApplyColumnSettings(QTreeView& ioTree, const TColumnSettings& iSettings);
// The tree's settings; the sort only when its header shows sort indicators.
TColumnSettings GetColumnSettings(const QTreeView& iTree);
void WriteColumnSettings(const TColumnSettings& iSettings, const ISXMLNodePtr& iXML);

// A browser whose content is a tree view.
class TBaseVTBrowserForm : public TBaseBrowserForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseVTBrowserForm, TBaseBrowserForm)

public:
  TBaseVTBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  // Focus, the cursor keys and toggling the focused row's selection.
  void ExecuteBrowserCommand(TBrowserCommand iCommand) override;
  QTreeView* Tree() const { return fTree; }

protected:
  void WriteXMLAttributes(const ISXMLNodePtr& iXML) override;
  // Takes the tree and applies the preset's column settings once; iFillColumn
  // (when not -1) gets the width the other columns leave.
  void SetTree(QTreeView* iTree, int iFillColumn = -1);
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;
  // The skin section "Browser": background, the tree colours, font and row
  // height, with the defaults of the skin's mode.
  void DoLoadSkin() override;

private:
  void FillColumn();
  TColumnSettings fXMLColumns;
  QTreeView* fTree = nullptr;
  QFont fTreeFont;  // the tree's own font, under the skin's font keys
  int fFillColumn = -1;
};

// The column list of a browser: its rows can be dragged out as items.
class TBrowserPlaylistView : public TTextPlaylistTreeView {
  Q_OBJECT
public:
  using TTextPlaylistTreeView::TTextPlaylistTreeView;
  // The selected rows' items, in the view's order.
  std::vector<IPlaylistItemPtr> SelectedItems() const;

protected:
  void startDrag(Qt::DropActions iActions) override;
};

// A browser that shows a playlist in the column list.
class TBasePlaylistBrowserForm : public TBaseVTBrowserForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBasePlaylistBrowserForm, TBaseVTBrowserForm)

public:
  // The list view's own settings identifier.
  virtual std::string GetTreeViewID() const { return {}; }
  // Copies of the selected items.
  IPlaylistPtr GetSelection() override;
  TBrowserPlaylistView* View() const { return fView; }
  IPlaylistPtr Playlist() const { return fPlaylist; }

protected:
  TBasePlaylistBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  // Builds the list view over iPlaylist in iParent's layout (the form when none).
  void CreatePlaylistView(const IPlaylistPtr& iPlaylist, TTextPlaylistTreeViewColumns iColumns,
                          QWidget* iParent = nullptr);

private:
  IPlaylistPtr fPlaylist;
  TBrowserPlaylistView* fView = nullptr;
};

// The factory's adapter of a browser class F, which is made with
// (owner, instance, params) and may ask first with
// static bool F::AskInteractive(IInstanceData&, TBrowserCreateParams&).
template <class F>
class TBrowserAdapter : public TBaseFactoryClassAdapter, public virtual IBrowserClass {
public:
  TBrowserAdapter() : TBaseFactoryClassAdapter(GetClassConfig(F::StaticClassInfo())) {}
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override { throw Exception("Use CreateInstanceDefault."); }
  TBaseBrowserForm* CreateInstanceDefault(QWidget* iOwner, IInstanceData& iInstance) override {
    return new F(iOwner, iInstance, TBrowserCreateParams{});
  }
  TBaseBrowserForm* CreateInstanceInteractive(QWidget* iOwner, IInstanceData& iInstance) override {
    TBrowserCreateParams params;
    if (!F::AskInteractive(iInstance, params)) return nullptr;
    return new F(iOwner, iInstance, params);
  }
  TBaseBrowserForm* CreateInstanceXML(QWidget* iOwner, IInstanceData& iInstance, const ISXMLNodePtr& iXML) override {
    TBrowserCreateParams params;
    params.XML = iXML;
    return new F(iOwner, iInstance, params);
  }
};

template <class F>
class TDirectoryBrowserAdapter final : public TBrowserAdapter<F>, public virtual IDirectoryBrowserClass {
public:
  TBaseBrowserForm* CreateInstanceDirectory(QWidget* iOwner, IInstanceData& iInstance,
                                            const std::string& iDirectory) override {
    TBrowserCreateParams params;
    params.Directory = iDirectory;
    return new F(iOwner, iInstance, params);
  }
};

// The classes registered under IBrowserClass, in the factory's order.
std::vector<IBrowserClassPtr> GetBrowserClasses(IInstanceData& iInstance);
// The browsers of the program, for the GUI's core module.
void DescribeBrowsers(TModuleDescription& d);

}  // namespace skarvel
