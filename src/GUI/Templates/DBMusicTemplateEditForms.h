#pragma once
// "Edit Music Template" and "Edit Transision Template": a music template's
// sixteen blocks of song sources (each edited as a copy, written back by OK),
// its import settings and its transition rules; a transition template's
// rules. The pages that list block entries and rules open the entries'
// settings dialogs with the context they need. The editors store nothing:
// whoever opened them stores the template after OK.
#include <QDialog>
#include <QTreeWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DB/DBTemplateMusic.h"
#include "GUI/DB/DBFolderPicker.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTabWidget;
class QToolButton;

namespace skarvel {

class IInstanceData;
class ISerializable;
class TDBAccess;

// What a music block entry's dialog gets (its data pointer).
struct TEditDBMusicBlockConfigData {
  std::shared_ptr<TDBAccess> DBAccess;
  std::vector<TDBFolderEntry> Folders;
};

// What a transition rule's dialog gets.
struct TEditDBTransitionRuleListConfigData {
  std::shared_ptr<TDBAccess> Database;
  std::vector<TDBFolderEntry> Folders;
};

// A folder's levels from the top, for a path shown as "Top > Sub > Folder";
// a folder that is not among them is its name as a folder field shows it.
std::vector<std::string> DBFolderPath(const std::vector<TDBFolderEntry>& iFolders, const std::string& iID);
// The path of a block entry's folder in a cell: the whole path, or with the
// leading levels dropped one at a time ("... > " in front) until iFits says
// it fits or only the last level is left; "%s (+ %s)" with "subfolders" when
// the entry is recursive.
std::string DBMusicBlockFolderText(const std::vector<std::string>& iPath, bool iRecursive,
                                   const std::function<bool(const std::string&)>& iFits);

// The grid of one block: "#", "Folder/Item" and "Filter"; folders dragged
// from the source tree become new entries where they are dropped.
class TDBMusicBlockTreeView : public QTreeWidget {
  Q_OBJECT
 public:
  enum TColumn { colNumber, colFolderItem, colFilter };
  TDBMusicBlockTreeView(QWidget* iOwner, const std::vector<TDBFolderEntry>& iFolders,
                        std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance);

  void SetBlock(IDBMusicBlockConfigPtr iBlock);
  const IDBMusicBlockConfigPtr& Block() const { return fBlockConfig; }
  IDBMusicBlockConfigItemPtr GetItemOfNode(const QTreeWidgetItem* iNode) const;
  // The rows again from the block.
  void Rebuild();
  // The cell texts (the folder column whole, as if it fitted).
  std::string CellText(int iRow, int iColumn);
  // Where a drop at the position goes in the block (the count: at the end).
  int InsertionIndexAt(const QPoint& iPosition) const;
  // A new folder entry at the index; answers it.
  IDBMusicBlockConfigItemPtr InsertFolder(const std::string& iFolder, int iIndex);

  QTreeWidget* fDragSourceTreeView = nullptr;

 protected:
  void dragEnterEvent(QDragEnterEvent* iEvent) override;
  void dragMoveEvent(QDragMoveEvent* iEvent) override;
  void dropEvent(QDropEvent* iEvent) override;

 private:
  friend class TDBMusicBlockFolderDelegate;
  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fDBAccess;
  std::vector<TDBFolderEntry> fFolders;
  IDBMusicBlockConfigPtr fBlockConfig;
  std::map<std::string, std::string> fIDAndTitleCache;
};

// The grid of transition rules: "#", "Item 1", "Item 2" and "Folder".
class TDBTransitionRuleListTreeView : public QTreeWidget {
  Q_OBJECT
 public:
  enum TColumn { colNumber, colItem1, colItem2, colFolder };
  TDBTransitionRuleListTreeView(QWidget* iOwner, std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance);
  void SetRules(IDBTransitionRuleListPtr iRules);
  const IDBTransitionRuleListPtr& Rules() const { return fRules; }
  void Rebuild();
  std::string CellText(int iRow, int iColumn);

  std::vector<TDBFolderEntry> fFolders;

 private:
  std::shared_ptr<TDBAccess> fDBAccess;
  IDBTransitionRuleListPtr fRules;
};

// A list page over block entries or rules: "Add..." (the new entry's
// dialog first; it joins the list only on OK), "Remove" and "Configure".
class TEditDBMusicListPage : public QWidget {
  Q_OBJECT
 public:
  TEditDBMusicListPage(QWidget* iOwner, QTreeWidget* iTree, IInstanceData& iInstance);

  bool AddNewItem();
  bool ConfigureSelected();
  void RemoveSelected();
  void UpdateActions();
  QAction* AddAction() const { return fAdd; }
  QAction* RemoveAction() const { return fRemove; }
  QAction* ConfigureAction() const { return fConfigure; }

 protected:
  virtual std::shared_ptr<ISerializable> NewEntry() = 0;
  virtual ISerializableListPtr List() const = 0;
  virtual void* ConfigData() = 0;
  virtual void Rebuild() = 0;
  bool RunEntryDialog(const std::shared_ptr<ISerializable>& iEntry);
  QTreeWidget* Tree() const { return fTree; }

  IInstanceData& fInstance;

 private:
  QTreeWidget* fTree;
  QAction* fAdd;
  QAction* fRemove;
  QAction* fConfigure;
};

class TEditDBMusicBlockConfigForm : public TEditDBMusicListPage {
  Q_OBJECT
 public:
  TEditDBMusicBlockConfigForm(QWidget* iOwner, const std::vector<TDBFolderEntry>& iFolders,
                              std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance);
  void SetList(IDBMusicBlockConfigPtr iBlock);
  TDBMusicBlockTreeView* TreeView() const { return fTreeView; }

 protected:
  std::shared_ptr<ISerializable> NewEntry() override;
  ISerializableListPtr List() const override { return fTreeView->Block(); }
  void* ConfigData() override { return &fData; }
  void Rebuild() override { fTreeView->Rebuild(); }

 private:
  TEditDBMusicBlockConfigData fData;
  TDBMusicBlockTreeView* fTreeView;
};

class TEditDBTransitionRuleListForm : public TEditDBMusicListPage {
  Q_OBJECT
 public:
  TEditDBTransitionRuleListForm(QWidget* iOwner, std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance);
  void SetList(IDBTransitionRuleListPtr iRules);
  TDBTransitionRuleListTreeView* TreeView() const { return fTreeView; }

 protected:
  std::shared_ptr<ISerializable> NewEntry() override;
  ISerializableListPtr List() const override { return fTreeView->Rules(); }
  void* ConfigData() override { return &fData; }
  void Rebuild() override { fTreeView->Rebuild(); }

 private:
  TEditDBTransitionRuleListConfigData fData;
  TDBTransitionRuleListTreeView* fTreeView;
};

class TDBAdminMusicTemplateEditForm : public QDialog {
  Q_OBJECT
 public:
  TDBAdminMusicTemplateEditForm(QWidget* iOwner, bool iIsNew, IDBMusicTemplatePtr iTemplate,
                                std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance);
  ~TDBAdminMusicTemplateEditForm() override;

  // Shows block 1 ... 16 (its copy) with its source and mode.
  void ShowBlock(int iBlock);
  int CurrentBlock() const;
  // "Available Folders": a double click appends the folder to the shown block.
  void AppendFolder(const std::string& iFolder);
  // "Configure..." of the import settings copy.
  bool ConfigureImport();
  // OK: the fields, the sixteen block copies and the import settings into
  // the template, the template stored; the window closes only when that
  // worked, and says why otherwise.
  void OkClicked();
  using TStoreEvent = std::function<void(const IDBMusicTemplatePtr& iTemplate)>;
  void SetOnStore(TStoreEvent iEvent) { fOnStore = std::move(iEvent); }

  QTabWidget* Tabs() const { return fTabs; }
  QTabBar* BlockTabs() const { return fBlockTabs; }
  QLineEdit* NameEdit() const { return fName; }
  QPlainTextEdit* DescriptionEdit() const { return fDescription; }
  QComboBox* SourceBox() const { return fSource; }
  QComboBox* ModeBox() const { return fMode; }
  QPushButton* ConfigureImportButton() const { return fConfigureImport; }
  QTreeWidget* FolderTree() const { return fFolderTree; }
  TEditDBMusicBlockConfigForm* BlockPage() const { return fMusicBlockConfigForm; }
  TEditDBTransitionRuleListForm* TransitionPage() const { return fTransitionsConfigForm; }
  const IDBMusicTemplatePtr& Template() const { return fTemplate; }

 private:
  void UpdateImportButton();

  IInstanceData& fInstance;
  IDBMusicTemplatePtr fTemplate;
  TStoreEvent fOnStore;
  std::vector<TDBFolderEntry> fFolders;
  std::array<IDBMusicBlockConfigPtr, MAX_DB_PLAYLIST_BLOCK> fBlockConfig;
  std::shared_ptr<ISerializable> fImportSettings;
  bool fIsNew;
  QTabWidget* fTabs;
  QLineEdit* fName;
  QPlainTextEdit* fDescription;
  QTabBar* fBlockTabs;
  QComboBox* fSource;
  QComboBox* fMode;
  QPushButton* fConfigureImport;
  QTreeWidget* fFolderTree;
  TEditDBMusicBlockConfigForm* fMusicBlockConfigForm;
  TEditDBTransitionRuleListForm* fTransitionsConfigForm;
};

class TDBAdminTransitionTemplateEditForm : public QDialog {
  Q_OBJECT
 public:
  TDBAdminTransitionTemplateEditForm(QWidget* iOwner, bool iIsNew, IDBTransitionTemplatePtr iTemplate,
                                     std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance);
  ~TDBAdminTransitionTemplateEditForm() override;
  // OK: the fields into the template, the template stored, as above.
  void OkClicked();
  using TStoreEvent = std::function<void(const IDBTransitionTemplatePtr& iTemplate)>;
  void SetOnStore(TStoreEvent iEvent) { fOnStore = std::move(iEvent); }

  QTabWidget* Tabs() const { return fTabs; }
  QLineEdit* NameEdit() const { return fName; }
  QPlainTextEdit* DescriptionEdit() const { return fDescription; }
  TEditDBTransitionRuleListForm* TransitionPage() const { return fTransitionsConfigForm; }
  const IDBTransitionTemplatePtr& Template() const { return fTemplate; }

 private:
  IDBTransitionTemplatePtr fTemplate;
  TStoreEvent fOnStore;
  bool fIsNew;
  QTabWidget* fTabs;
  QLineEdit* fName;
  QPlainTextEdit* fDescription;
  TEditDBTransitionRuleListForm* fTransitionsConfigForm;
};

}  // namespace skarvel
