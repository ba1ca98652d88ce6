#pragma once
// The grid of one hour template's items: a row per item with where it starts
// within the hour, how long it plays, its kind, what it draws from and its
// filter, and a red row in front of every item the hour runs short before
// ("Underrun"). A row is a pixel high for every ten seconds it plays, never
// lower than the default row. The folder and the sub-playlist of an item can
// be changed in the grid by managers; everything else happens in the editor.
#include <QAbstractTableModel>
#include <QPixmap>
#include <QTreeView>

class QMimeData;

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "DB/DBAccess.h"
#include "DB/DBTemplate.h"
#include "GUI/DB/DBFolderPicker.h"

namespace skarvel {

class IInstanceData;
class ISkinManager;
class TVCLMessageQueue;

// The grid's columns (a scope of their own: other views name theirs alike).
namespace DBTemplateColumn {
enum TDBTemplateTreeViewColumn : int { colNumber, colTime, colDuration, colType, colFolderCategory, colFilters };
}
inline constexpr int DBTemplateTreeViewColumnCount = DBTemplateColumn::colFilters + 1;
inline constexpr int DBTemplateDefaultRowHeight = 24;
// The width the kind and filter columns start with; they grow to their texts.
inline constexpr int DBTemplateTypeColumnWidth = 150;

// "hh:nn:ss" of whole seconds (the absolute value).
std::string FormatDBTemplateTime(double iSeconds);

// The skin manager of the windows' core module; none without that module.
std::shared_ptr<ISkinManager> DBTemplateSkin(IInstanceData& iInstance);

// What the grid reads once from the database when it is made.
struct TDBTemplateViewContext {
  std::vector<TDBFolderEntry> Folders;
  TDBSubPlaylistInfoArray SubPlaylists;
  std::vector<std::pair<std::string, std::string>> HourTemplateNames;  // ID, name
  std::vector<std::string> AdBlockNames;  // of the station's advertising blocks, block 1 first (DBAdBlockNames)
  TDBUserLevel UserLevel = dbulAdmin;
  // Reads folders, sub-playlists, the hour templates' names, the station's
  // advertising blocks and the user level.
  static TDBTemplateViewContext Read(TDBAccess& iAccess, const std::string& iStation);
};

class TDBTemplateModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  struct TRow {
    bool Underrun = false;
    int Index = 0;  // of the item in the template
    IDBTemplateItemPtr Item;
    IDBTemplateItemMetadataPtr Metadata;
  };

  TDBTemplateModel(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess, const TDBTemplateViewContext* iContext,
                   QObject* iParent = nullptr);
  ~TDBTemplateModel() override;

  void SetTemplate(IDBTemplatePtr iTemplate);
  const IDBTemplatePtr& Template() const { return fTemplate; }
  // The rows again from the template: underrun rows where the hour runs
  // short, heights from the durations. The template's messages do it by themselves.
  void Rebuild();

  int rowCount(const QModelIndex& iParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& iParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& iIndex, int iRole) const override;
  QVariant headerData(int iSection, Qt::Orientation iOrientation, int iRole) const override;
  Qt::ItemFlags flags(const QModelIndex& iIndex) const override;

  const TRow* RowAt(int iRow) const;
  // The row of the item (not its underrun row), or -1.
  int RowOfItem(const IDBTemplateItemPtr& iItem) const;
  int RowHeight(int iRow) const;
  std::string CellText(int iRow, int iColumn) const;
  // Whether a manager can change the cell in place (the folder of folder
  // items, the sub-playlist of sub-playlist items).
  bool CanEditCell(int iRow, int iColumn) const;
  const TDBTemplateViewContext& Context() const { return *fContext; }

 private:
  std::string FolderCategoryText(const TRow& iRow) const;
  std::string FilterText(const IDBTemplateItemPtr& iItem) const;
  QPixmap TimeImage(const TRow& iRow) const;

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  const TDBTemplateViewContext* fContext;
  IDBTemplatePtr fTemplate;
  std::vector<TRow> fRows;
  mutable std::map<std::string, std::string> fIDAndTitleCache;
  std::unique_ptr<TVCLMessageQueue> fQueue;
};

class TDBTemplateTreeView : public QTreeView {
  Q_OBJECT
 public:
  // Reads what the grid shows besides the template from the database (the
  // request layer's exception when it cannot).
  TDBTemplateTreeView(QWidget* iParent, const std::string& iStation, std::shared_ptr<TDBAccess> iDatabase,
                      IInstanceData& iInstance);
  ~TDBTemplateTreeView() override;

  void SetTemplate(IDBTemplatePtr iTemplate);
  const IDBTemplatePtr& Template() const { return fModel->Template(); }
  TDBTemplateModel* Model() const { return fModel.get(); }
  const TDBTemplateViewContext& Context() const { return fContext; }
  const std::vector<std::pair<std::string, std::string>>& GetHourTemplateNames() const {
    return fContext.HourTemplateNames;
  }
  IDBTemplateItemPtr GetItemOfRow(int iRow) const;
  IDBTemplateItemPtr FocusedItem() const;
  std::vector<IDBTemplateItemPtr> SelectedItems() const;
  // The template index a drop at the point inserts before (the count: at the end).
  int InsertionIndexAt(const QPoint& iPosition) const;
  // Focuses and selects the item's row.
  void FocusItem(const IDBTemplateItemPtr& iItem);
  // Ends a cell edit still open: what its editor holds goes into the item.
  void EndEditNode();
  // The editor of the cell being edited, if any.
  QWidget* CellEditor() const;
  const std::string& Station() const { return fStation; }
  const std::shared_ptr<TDBAccess>& Database() const { return fAccess; }

  // A drop of a palette entry (the class index of the palette's drag) onto the grid.
  using TPaletteDrop = std::function<void(int iClassIndex, int iInsertIndex)>;
  void SetOnPaletteDrop(TPaletteDrop iEvent) { fOnPaletteDrop = std::move(iEvent); }
  static const char* PaletteMimeType() { return "application/x-skarvel-template-item-class"; }
  // What a palette button drags: the class index of its kind.
  static QMimeData* PaletteMimeData(int iClassIndex);

 protected:
  void dragEnterEvent(QDragEnterEvent* iEvent) override;
  void dragMoveEvent(QDragMoveEvent* iEvent) override;
  void dropEvent(QDropEvent* iEvent) override;
  void currentChanged(const QModelIndex& iCurrent, const QModelIndex& iPrevious) override;

 private:
  void FitColumns();

  IInstanceData& fInstance;
  std::string fStation;
  std::shared_ptr<TDBAccess> fAccess;
  TDBTemplateViewContext fContext;
  std::unique_ptr<TDBTemplateModel> fModel;
  TPaletteDrop fOnPaletteDrop;
  IDBTemplateItemPtr fKeep;  // the focused item while the rows are made anew
};

}  // namespace skarvel
