#pragma once
// The browsers of files: the recycle bin, a playlist file, a folder's audio
// and playlist files as a list (with their durations, read once per file
// while their rows are drawn), and a folder tree.
#include <QAbstractTableModel>
#include <QFileSystemWatcher>
#include <QSortFilterProxyModel>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Browsers/BaseBrowser.h"

class QFileSystemModel;

namespace skarvel {

class TRecycleBinBrowserForm : public TBasePlaylistBrowserForm, public IRecycleBinBrowser {
  Q_OBJECT
  SKARVEL_GUI_FORM(TRecycleBinBrowserForm, TBasePlaylistBrowserForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("RecycleBinBrowser").Description("Recycle Bin"); }
  static bool AskInteractive(IInstanceData&, TBrowserCreateParams&) { return true; }
  TRecycleBinBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  ~TRecycleBinBrowserForm() override { DetachChildSignals(); }
  TBrowserImage GetImage() const override { return biRecycleBin; }
  std::string GetTreeViewID() const override { return "RecycleBinBrowser"; }
};

class TPlaylistFileBrowserForm : public TBasePlaylistBrowserForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TPlaylistFileBrowserForm, TBasePlaylistBrowserForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PlaylistFileBrowser").Description("Playlist"); }
  // The open dialog over every playlist importer.
  static bool AskInteractive(IInstanceData& iInstance, TBrowserCreateParams& ioParams);
  TPlaylistFileBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  ~TPlaylistFileBrowserForm() override { DetachChildSignals(); }
  TBrowserImage GetImage() const override { return biFile; }
  std::string GetTreeViewID() const override { return "PlaylstFileBrowser"; }
  // Reads the file again; a failure is shown and what was read is kept.
  void Reload() override;
  const std::string& Filename() const { return fFilename; }

protected:
  void WriteXMLAttributes(const ISXMLNodePtr& iXML) override;

private:
  std::string fFilename;
};

// The audio and playlist files of one folder, with their durations.
class TDirectoryListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  TDirectoryListModel(IInstanceData& iInstance, QObject* iParent);
  void SetDirectory(const std::string& iDirectory);
  // Reads the folder again; iClearDurations forgets the durations read.
  void Refresh(bool iClearDurations);
  std::string PathAt(int iRow) const { return iRow >= 0 && iRow < static_cast<int>(fFiles.size()) ? fFiles[iRow] : ""; }
  // Seconds; 0 when unknown. Read at most once per path until the cache is cleared.
  double DurationOf(const std::string& iPath) const;
  size_t DurationsRead() const { return fDurationsRead; }

  int rowCount(const QModelIndex& iParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& iParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& iIndex, int iRole) const override;
  QVariant headerData(int iSection, Qt::Orientation iOrientation, int iRole) const override;
  Qt::ItemFlags flags(const QModelIndex& iIndex) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& iIndexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
  void sort(int iColumn, Qt::SortOrder iOrder) override;

private:
  IInstanceData& fInstance;
  std::string fDirectory;
  std::vector<std::string> fFiles;
  mutable std::map<std::string, double> fDurations;
  mutable size_t fDurationsRead = 0;
  int fSortColumn = 0;
  Qt::SortOrder fSortOrder = Qt::AscendingOrder;
};

// Whether a folder browser lists the file: an audio or a playlist file.
bool IsBrowsableFile(IInstanceData& iInstance, const std::string& iPath);

class TBaseDirectoryBrowserForm : public TBaseVTBrowserForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseDirectoryBrowserForm, TBaseVTBrowserForm)

public:
  // The folder question "Add Folder".
  static bool AskInteractive(IInstanceData& iInstance, TBrowserCreateParams& ioParams);
  TBrowserImage GetImage() const override { return biDirectory; }
  // The custom caption, else the folder.
  std::string GetCaption() override;
  const std::string& Directory() const { return fDirectory; }
  // The selected files as new items, read while the progress window "Insert Files" shows.
  IPlaylistPtr GetSelection() override;
  // The selected files are read into items on a worker under "Insert Files"
  // while the presenter works on; the items are handed out when all are
  // read, and nothing when the presenter cancels.
  void InsertSelection(TInsertPosition iPosition) override;
  // What turns the files into items on that worker (the factory's default
  // import tasks); tests hold it to cancel half-way.
  using TFileReader = std::function<IPlaylistPtr(const IStringsPtr& iFiles, const IProgressIndicatorPtr& iProgress)>;
  TFileReader ReadFiles;

protected:
  TBaseDirectoryBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  void WriteXMLAttributes(const ISXMLNodePtr& iXML) override;
  virtual std::vector<std::string> SelectedFiles() const = 0;

  std::string fDirectory;
};

class TDirectoryBrowserForm : public TBaseDirectoryBrowserForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDirectoryBrowserForm, TBaseDirectoryBrowserForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DirectoryBrowser").Description("Folder"); }
  TDirectoryBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  ~TDirectoryBrowserForm() override { DetachChildSignals(); }
  // Forgets the durations and reads the folder again.
  void Reload() override;
  TDirectoryListModel& Model() const { return *fModel; }

protected:
  std::vector<std::string> SelectedFiles() const override;

private:
  TDirectoryListModel* fModel;
  QFileSystemWatcher fWatcher;
};

// Folders and the audio and playlist files in them.
class TBrowsableFilesFilter : public QSortFilterProxyModel {
public:
  TBrowsableFilesFilter(IInstanceData& iInstance, QObject* iParent) : QSortFilterProxyModel(iParent), fInstance(iInstance) {}

protected:
  bool filterAcceptsRow(int iRow, const QModelIndex& iParent) const override;

private:
  IInstanceData& fInstance;
};

class TDirectoryTreeBrowserForm : public TBaseDirectoryBrowserForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDirectoryTreeBrowserForm, TBaseDirectoryBrowserForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DirectoryTreeBrowser").Description("Folder Tree"); }
  TDirectoryTreeBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  ~TDirectoryTreeBrowserForm() override { DetachChildSignals(); }
  std::string GetHintCaption() override;
  void Reload() override;
  QFileSystemModel& FileModel() const { return *fFiles; }
  QModelIndex IndexOfPath(const std::string& iPath) const;
  // The shown folder in the view's model.
  QModelIndex RootIndex() const;

protected:
  std::vector<std::string> SelectedFiles() const override;

private:
  QFileSystemModel* fFiles;
  TBrowsableFilesFilter* fFilter;
};

}  // namespace skarvel
