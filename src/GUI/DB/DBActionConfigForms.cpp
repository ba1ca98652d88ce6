/*
 * Builds the settings dialog for the generate-playlists action and restricts which databases it
 * accepts. The constructor adds an options group to the database page inherited from the base
 * form, then links each control to a named setting. The function at the end registers the form as
 * an adapter with the module.
 */
#include "GUI/DB/DBActionConfigForms.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "DB/DBGeneratePlaylistsAction.h"
#include "GUI/DB/DBNumberBox.h"
#include "GUI/Framework/Translate.h"
#include "Instance/core/Modules.h"

namespace skarvel {

namespace {

QString DBActionText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

}  // namespace

// ---------------------------------------------------------------- the program's own databases

bool TBaseDBActionConfigForm::AcceptsDatabase(IDatabase& iDatabase) {
  // The test looks at the object's run-time type, so any database that does not implement
  // IDBConnection is refused, whatever it is called.
  return dynamic_cast<IDBConnection*>(&iDatabase) != nullptr;
}

// ---------------------------------------------------------------- generate playlists

void TDBGeneratePlaylistsActionConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<TDBGeneratePlaylistsAction>();
}

TDBGeneratePlaylistsActionConfigForm::TDBGeneratePlaylistsActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                           IInterfacePtr iObject, void* iData)
    : TBaseDBActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The page comes from the base form; its tab is relabelled through its index because QTabWidget
  // addresses tab texts by position.
  QWidget* page = DatabasePage();
  Pages()->setTabText(Pages()->indexOf(page), DBActionText("General"));
  auto* group = new QGroupBox(DBActionText("Options"), page);
  auto* layout = new QVBoxLayout(group);
  auto* hoursRow = new QHBoxLayout();
  fHours = new TDBNumberBox(group, 3600);
  hoursRow->addWidget(new QLabel(DBActionText("Number of hours to generate playlists for in advance:"), group));
  hoursRow->addWidget(fHours);
  hoursRow->addStretch(1);
  layout->addLayout(hoursRow);
  fIncludeCurrent = new QCheckBox(DBActionText("Include current hour"), group);
  fOverwrite = new QCheckBox(DBActionText("Overwrite existing playlists"), group);
  fOverwriteErrors = new QCheckBox(DBActionText("Overwrite existing playlists that contain errors"), group);
  fDebugLog = new QCheckBox(DBActionText("Generate debug log file"), group);
  // The order in this list is the order on screen.
  for (QCheckBox* box : {fIncludeCurrent, fOverwrite, fOverwriteErrors, fDebugLog}) layout->addWidget(box);
  AddDatabasePageGroup(group);
  // Linking must come after the controls are created, since the member pointers hold no valid
  // value before that. A new option needs a control, a place in the layout and a link here.
  Link(fHours, "Hours");
  Link(fIncludeCurrent, "IncludeCurrent");
  Link(fOverwrite, "Overwrite");
  Link(fOverwriteErrors, "OverwriteErrors");
  Link(fDebugLog, "DebugLog");
}

void DescribeDBActionConfigForms(TModuleDescription& d) {
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDBGeneratePlaylistsActionConfigForm>, 0);
}

}  // namespace skarvel
