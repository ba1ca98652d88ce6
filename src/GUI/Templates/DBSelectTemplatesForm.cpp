/*
 * Asks for the templates to schedule a single hour with. The constructor fills one list per kind
 * from the database and marks the templates the assignment lookup gives for the hour; UpdateOk
 * keeps OK off while no hour template is selected. The caller reads the choice afterwards through
 * GetTemplateID, which takes the ID stored on the list entry, not its name.
 */
#include "GUI/Templates/DBSelectTemplatesForm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "DB/DBSchedulerRun.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Templates/DBManageTemplatesForm.h"

namespace skarvel {

namespace {

constexpr int IDRole = Qt::UserRole + 1;
constexpr const char* cSection = "DBSelectTemplates";

}  // namespace

TDBSelectTemplatesForm::TDBSelectTemplatesForm(QWidget* iOwner, int iSubPlaylist, TDateTime iHour,
                                               const std::string& iStation, std::shared_ptr<TDBAccess> iDatabase,
                                               IInstanceData& iInstance)
    : QDialog(iOwner), fInstance(iInstance) {
  setWindowTitle(DBText("Select Templates"));
  auto* layout = new QVBoxLayout(this);
  auto* columns = new QHBoxLayout;
  for (int kind = tkHour; kind <= tkTransitions; ++kind) {
    auto* group = new QGroupBox(QString::fromStdString(DBTemplateKindCaption(static_cast<TDBTemplateKind>(kind))), this);
    auto* groupLayout = new QVBoxLayout(group);
    fLists[kind] = new QListWidget(group);
    groupLayout->addWidget(fLists[kind]);
    columns->addWidget(group, 1);  // three equal columns
    // Music and transitions may be left out, so their lists start with an entry holding an empty
    // ID that is chosen until an assigned template takes its place. The hour list has no such
    // entry and starts with nothing chosen.
    if (kind != tkHour) {
      auto* none = new QListWidgetItem(DBText("(none)"), fLists[kind]);
      none->setData(IDRole, QString());
      fLists[kind]->setCurrentItem(none);
    }
    // Connected only after "(none)" is made current: UpdateOk uses fOk, which is set further down.
    connect(fLists[kind], &QListWidget::itemSelectionChanged, this, [this] { UpdateOk(); });
  }
  layout->addLayout(columns, 1);
  fDebugLog = new QCheckBox(DBText("Generate debug log file"), this);
  layout->addWidget(fDebugLog);
  fOk = AddDBDialogButtons(*this, *layout);

  if (IConfigurationPtr config = fInstance.GetConfig())
    fDebugLog->setChecked(config->ReadOnOff("preferences", cSection, "DebugLog", false));

  // The templates of each kind in the database's order, the assigned one chosen.
  if (iDatabase) {
    try {
      // Looked up before the lists are filled, so that each entry can be compared as it is added.
      const TDBSlotAssignment assigned = TDBTemplateAssignmentLookup(*iDatabase, iStation, iSubPlaylist).Find(iHour, false);
      for (int kind = tkHour; kind <= tkTransitions; ++kind) {
        IPersistentStoragePtr answer = iDatabase->ProcessRequestForStation(
            "GET", DBTemplateKindPath(static_cast<TDBTemplateKind>(kind)) + "/items", iStation);
        if (!answer || answer->GetType() != ptArray) continue;
        for (const auto& entry : *answer->AsArray()) {
          if (entry->GetType() != ptObject) continue;
          const std::string id = entry->AsObject()->FindString("ID", "");
          auto* node = new QListWidgetItem(QString::fromStdString(entry->AsObject()->FindString("Name", "")), fLists[kind]);
          node->setData(IDRole, QString::fromStdString(id));
          // A kind with nothing assigned has an empty ID; without the first test an entry lacking
          // an ID would match it and be chosen.
          if (!id.empty() && id == assigned.Templates[kind]) fLists[kind]->setCurrentItem(node);
        }
      }
    } catch (const std::exception& e) {
      // Entries added before the failure stay in the lists, and OK still depends on an hour
      // template being selected.
      GetMessageDialogService()->ShowMessageBox(
          {GetApplicationTitle(), TranslateFmt("The templates could not be read: %s", {e.what()}), mbiError, {mrOK}, mrOK});
    }
  }
  UpdateOk();
  resize(720, 420);
}

void TDBSelectTemplatesForm::UpdateOk() { fOk->setEnabled(!fLists[tkHour]->selectedItems().isEmpty()); }

// "(none)" and an empty selection both come back as an empty string, so a caller cannot tell them
// apart.
std::string TDBSelectTemplatesForm::GetTemplateID(TDBTemplateKind iKind) const {
  const QList<QListWidgetItem*> selected = fLists[iKind]->selectedItems();
  return selected.isEmpty() ? std::string() : selected.first()->data(IDRole).toString().toStdString();
}

bool TDBSelectTemplatesForm::GetDebugLogEnabled() const { return fDebugLog->isChecked(); }

void TDBSelectTemplatesForm::done(int iResult) {
  if (IConfigurationPtr config = fInstance.GetConfig())
    config->WriteOnOff("preferences", cSection, "DebugLog", fDebugLog->isChecked());
  QDialog::done(iResult);
}

}  // namespace skarvel
