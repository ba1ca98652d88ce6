#include "GUI/DB/DBActionConfigForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/UpdateObject.h"
#include "DB/DBGeneratePlaylistsAction.h"
#include "GUI/Framework/Translate.h"
#include "Instance/actions/DatabaseActions.h"
#include "Instance/core/Modules.h"

namespace skarvel {

namespace {

QString DBActionText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Sub-playlists 1 to 64 beside the master playlist.
constexpr int kLastSubPlaylist = 64;

QComboBox* AddListGroup(QWidget* iPage, const std::string& iCaption) {
  auto* group = new QGroupBox(DBActionText(iCaption), iPage);
  auto* box = new QComboBox(group);
  box->setEditable(false);
  box->setMaxVisibleItems(20);
  (new QVBoxLayout(group))->addWidget(box);
  iPage->layout()->addWidget(group);
  return box;
}

}  // namespace

// ---------------------------------------------------------------- any database action

void TDatabaseActionConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDatabaseAction>(); }

TDatabaseActionConfigForm::TDatabaseActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                     void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fDatabasePage = AddActionPage("Database");
  fDatabase = AddListGroup(fDatabasePage, "Database Connection");
  fSubPlaylist = AddListGroup(fDatabasePage, "Sub-Playlist");
  static_cast<QVBoxLayout*>(fDatabasePage->layout())->addStretch(1);
}

bool TDatabaseActionConfigForm::AcceptsDatabase(IDatabase&) { return true; }

void TDatabaseActionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto action = std::dynamic_pointer_cast<IDatabaseAction>(Object());
  fDatabase->clear();
  fDatabaseIDs.clear();
  fDatabase->addItem(DBActionText("(First active connection)"));
  fDatabaseIDs.emplace_back();
  fDatabase->setCurrentIndex(0);
  fSubPlaylist->clear();
  fSubPlaylist->addItem(DBActionText("Master Playlist"));
  for (int i = 1; i <= kLastSubPlaylist; ++i)
    fSubPlaylist->addItem(QString::fromStdString(TranslateFmt("Sub-playlist %d", {std::to_string(i)})));
  const std::string wanted = action ? action->GetDatabaseID() : std::string();
  if (IDatabaseListPtr databases = Instance().GetDatabases()) {
    TReadScope read(*databases);
    for (int i = 0; i < databases->GetCount(); ++i) {
      IDatabasePtr database = databases->GetItem(i);
      if (!database || !AcceptsDatabase(*database)) continue;
      fDatabase->addItem(QString::fromStdString(database->GetCaption()));
      fDatabaseIDs.push_back(database->GetUniqueID());
      // A later database of the same ID wins.
      if (!wanted.empty() && fDatabaseIDs.back() == wanted) fDatabase->setCurrentIndex(fDatabase->count() - 1);
    }
  }
  fSubPlaylist->setCurrentIndex(action ? std::clamp(action->GetSubPlaylist(), 0, kLastSubPlaylist) : 0);
}

void TDatabaseActionConfigForm::DoSave() {
  inherited::DoSave();
  auto action = std::dynamic_pointer_cast<IDatabaseAction>(Object());
  if (!action) return;
  const int line = fDatabase->currentIndex();
  action->SetDatabaseID(line > 0 && line < static_cast<int>(fDatabaseIDs.size()) ? fDatabaseIDs[line] : std::string());
  action->SetSubPlaylist(std::max(fSubPlaylist->currentIndex(), 0));
}

// ---------------------------------------------------------------- the program's own databases

bool TBaseDBActionConfigForm::AcceptsDatabase(IDatabase& iDatabase) {
  return dynamic_cast<IDBConnection*>(&iDatabase) != nullptr;
}

// ---------------------------------------------------------------- generate playlists

void TDBGeneratePlaylistsActionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<TDBGeneratePlaylistsAction>();
}

TDBGeneratePlaylistsActionConfigForm::TDBGeneratePlaylistsActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                           IInterfacePtr iObject, void* iData)
    : TBaseDBActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* page = DatabasePage();
  Pages()->setTabText(Pages()->indexOf(page), DBActionText("General"));
  auto* group = new QGroupBox(DBActionText("Options"), page);
  auto* layout = new QVBoxLayout(group);
  auto* hoursRow = new QHBoxLayout();
  fHours = new QSpinBox(group);
  fHours->setRange(0, 3600);
  hoursRow->addWidget(new QLabel(DBActionText("Number of hours to generate playlists for in advance:"), group));
  hoursRow->addWidget(fHours);
  hoursRow->addStretch(1);
  layout->addLayout(hoursRow);
  fIncludeCurrent = new QCheckBox(DBActionText("Include current hour"), group);
  fOverwrite = new QCheckBox(DBActionText("Overwrite existing playlists"), group);
  fOverwriteErrors = new QCheckBox(DBActionText("Overwrite existing playlists that contain errors"), group);
  fDebugLog = new QCheckBox(DBActionText("Generate debug log file"), group);
  for (QCheckBox* box : {fIncludeCurrent, fOverwrite, fOverwriteErrors, fDebugLog}) layout->addWidget(box);
  // Above the stretch that ends the page.
  auto* pageLayout = static_cast<QVBoxLayout*>(page->layout());
  pageLayout->insertWidget(pageLayout->count() - 1, group);
  Link(fHours, "Hours");
  Link(fIncludeCurrent, "IncludeCurrent");
  Link(fOverwrite, "Overwrite");
  Link(fOverwriteErrors, "OverwriteErrors");
  Link(fDebugLog, "DebugLog");
}

void DescribeDBActionConfigForms(TModuleDescription& d) {
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDatabaseActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDBGeneratePlaylistsActionConfigForm>, 0);
}

}  // namespace skarvel
