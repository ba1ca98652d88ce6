#include "modules/DBImporter/GUI/DBImporterFolderConfigForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "DB/DBAccess.h"
#include "DB/DBTools.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString ImporterFolderText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

TDBImporterFolderConfigForm::TDirectoryChooser& ImporterDirectoryChooser() {
  static TDBImporterFolderConfigForm::TDirectoryChooser chooser;
  return chooser;
}

TDBImporterFolderConfigForm::TFolderPicker& ImporterFolderPicker() {
  static TDBImporterFolderConfigForm::TFolderPicker picker;
  return picker;
}

std::string ImporterChooseDirectory(QWidget* iOwner, const std::string& iCurrent) {
  if (ImporterDirectoryChooser()) return ImporterDirectoryChooser()(iOwner, iCurrent);
  return QFileDialog::getExistingDirectory(iOwner, ImporterFolderText("Select directory"),
                                           QString::fromStdString(iCurrent))
      .toStdString();
}

void ImporterAddNodes(QTreeWidgetItem* iParent, QTreeWidget& iTree, const TDBFolderTreeNode& iNode,
                      const std::string& iCurrent) {
  for (const auto& sub : iNode.Subfolders) {
    auto* item = iParent ? new QTreeWidgetItem(iParent) : new QTreeWidgetItem(&iTree);
    item->setText(0, QString::fromStdString(sub->Name));
    item->setData(0, Qt::UserRole, QString::fromStdString(sub->ID));
    if (sub->ID == iCurrent) iTree.setCurrentItem(item);
    ImporterAddNodes(item, iTree, *sub, iCurrent);
  }
}

// "Select Folder": the database's folder tree with the current folder selected.
std::optional<std::string> ImporterPickFolder(QWidget* iOwner, TDBFolderTreeNode& iTree, const std::string& iCurrent) {
  if (ImporterFolderPicker()) return ImporterFolderPicker()(iOwner, iTree, iCurrent);
  QDialog dialog(iOwner);
  dialog.setWindowTitle(ImporterFolderText("Select Folder"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* tree = new QTreeWidget(&dialog);
  tree->setHeaderHidden(true);
  ImporterAddNodes(nullptr, *tree, iTree, iCurrent);
  tree->expandAll();
  layout->addWidget(tree);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted || !tree->currentItem()) return std::nullopt;
  return tree->currentItem()->data(0, Qt::UserRole).toString().toStdString();
}

}  // namespace

void TDBImporterFolderConfigForm::SetDirectoryChooser(TDirectoryChooser iChooser) {
  ImporterDirectoryChooser() = std::move(iChooser);
}

void TDBImporterFolderConfigForm::SetFolderPicker(TFolderPicker iPicker) { ImporterFolderPicker() = std::move(iPicker); }

bool TDBImporterFolderConfigForm::PreConfigureObject(IInstanceData&, const IInterfacePtr& iObject, void*) {
  auto folder = std::dynamic_pointer_cast<IDBImporterFolder>(iObject);
  if (!folder) return false;
  const std::string chosen = ImporterChooseDirectory(nullptr, folder->GetFolder());
  if (chosen.empty()) return false;
  folder->SetFolder(chosen);
  return true;
}

TDBImporterFolderConfigForm::TDBImporterFolderConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                         IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  auto* pages = new QTabWidget(MainPanel());
  layout->addWidget(pages);
  auto* general = new QWidget(pages);
  auto* generalLayout = new QVBoxLayout(general);

  auto* monitored = new QGroupBox(ImporterFolderText("Monitored Folder"), general);
  auto* monitoredLayout = new QHBoxLayout(monitored);
  fFolder = new QLineEdit(monitored);
  auto* browse = new QPushButton("...", monitored);
  browse->setMaximumWidth(32);
  monitoredLayout->addWidget(fFolder, 1);
  monitoredLayout->addWidget(browse);
  generalLayout->addWidget(monitored);

  auto* import = new QGroupBox(ImporterFolderText("Import Options"), general);
  auto* grid = new QGridLayout(import);
  fDBFolderText = new QLabel(import);
  auto* pick = new QPushButton("...", import);
  pick->setMaximumWidth(32);
  fImportTasks = new TCheckList(import);
  const TEnumTypeInfo& tasks = DescribeEnum(TFileImportTask{});
  fImportTasks->SetMembers(tasks, tasks.AllValues());
  fOverride = new QCheckBox(ImporterFolderText("Override import settings"), import);
  fEdit = new QPushButton(ImporterFolderText("Edit..."), import);
  grid->addWidget(new QLabel(ImporterFolderText("Add to folder:"), import), 0, 0);
  grid->addWidget(fDBFolderText, 0, 1);
  grid->addWidget(pick, 0, 2);
  grid->addWidget(new QLabel(ImporterFolderText("Import tasks:"), import), 1, 0);
  grid->addWidget(fImportTasks, 1, 1, 1, 2);
  grid->addWidget(fOverride, 2, 0, 1, 2);
  grid->addWidget(fEdit, 2, 2);
  generalLayout->addWidget(import);

  auto* options = new QGroupBox(ImporterFolderText("Options"), general);
  auto* optionsLayout = new QVBoxLayout(options);
  fOptions = new TCheckList(options);
  const TEnumTypeInfo& folderOptions = DescribeEnum(TDBImporterFolderOption{});
  fOptions->SetMembers(folderOptions, folderOptions.AllValues());
  fOptions->setMaximumHeight(48);
  optionsLayout->addWidget(fOptions);
  generalLayout->addWidget(options);
  pages->addTab(general, ImporterFolderText("General"));

  Link(fFolder, "Folder");
  Link(fOverride, "ImportSettingsOverride");
  connect(browse, &QPushButton::clicked, this, [this] { ChooseDirectory(); });
  connect(pick, &QPushButton::clicked, this, [this] { PickDBFolder(); });
  connect(fEdit, &QPushButton::clicked, this, [this] { EditImportSettings(); });
  connect(fOverride, &QCheckBox::toggled, fEdit, &QWidget::setEnabled);
}

TDBImporterFolderConfigForm::~TDBImporterFolderConfigForm() = default;

void TDBImporterFolderConfigForm::DoLoad() {
  inherited::DoLoad();
  auto folder = std::dynamic_pointer_cast<IDBImporterFolder>(Object());
  if (!folder) return;
  if (TDBAccess* access = Access()) fTree = BuildDBFolderTree(access->GetFolders(""), false);
  fDBFolder = folder->GetDBFolder();
  ShowDBFolder();
  fImportTasks->SetChecked(folder->GetImportTasks().Ordinals());
  fOptions->SetChecked(folder->GetOptions().Ordinals());
  // The dialog works on a copy: Cancel leaves the folder's own settings alone.
  if (TDBImportSettingsPtr own = folder->GetImportSettings())
    fImportSettings = std::dynamic_pointer_cast<TDBImportSettings>(own->Clone());
  fEdit->setEnabled(fOverride->isChecked());
}

void TDBImporterFolderConfigForm::DoSave() {
  inherited::DoSave();
  auto folder = std::dynamic_pointer_cast<IDBImporterFolder>(Object());
  if (!folder) return;
  folder->SetDBFolder(fDBFolder);
  if (fImportSettings && folder->GetImportSettings()) folder->GetImportSettings()->Assign(fImportSettings);
  folder->SetImportTasks(TFileImportTasks::FromOrdinals(fImportTasks->Checked(folder->GetImportTasks().Ordinals())));
  folder->SetOptions(TDBImporterFolderOptions::FromOrdinals(fOptions->Checked(folder->GetOptions().Ordinals())));
}

void TDBImporterFolderConfigForm::ShowDBFolder() {
  // An ID the tree lacks shows as "?", no folder as nothing.
  std::string text;
  if (!fDBFolder.empty()) text = fTree ? fTree->NameOfID(fDBFolder) : "?";
  fDBFolderText->setText(QString::fromStdString(text));
}

void TDBImporterFolderConfigForm::ChooseDirectory() {
  const std::string chosen = ImporterChooseDirectory(this, fFolder->text().toStdString());
  if (!chosen.empty()) fFolder->setText(QString::fromStdString(chosen));
}

void TDBImporterFolderConfigForm::PickDBFolder() {
  if (!fTree) return;
  if (std::optional<std::string> id = ImporterPickFolder(this, *fTree, fDBFolder)) {
    fDBFolder = *id;
    ShowDBFolder();
  }
}

void TDBImporterFolderConfigForm::EditImportSettings() {
  if (fImportSettings) ShowObjectConfigDialog(Instance(), fImportSettings, Data());
}

}  // namespace skarvel
