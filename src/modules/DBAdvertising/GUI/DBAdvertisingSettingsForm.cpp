#include "modules/DBAdvertising/GUI/DBAdvertisingSettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTime>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBPermissions.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Instance/core/Modules.h"
#include "modules/DBAdvertising/GUI/AdvertisingGUITools.h"

namespace skarvel {

namespace {
const char* const cItemCaptions[] = {"Opener:", "Closer:", "Inliner:", "Filler item:"};
const char* const cJSONFilter = "JSON files (*.json)|*.json|Any file|*";
}  // namespace

TDBAdvertisingSettingsForm::TDBAdvertisingSettingsForm(QWidget* iOwner, IInstanceData& iInstance,
                                                       std::shared_ptr<TDBAccess> iAccess, const std::string& iStation)
    : QDialog(iOwner), fInstance(iInstance), fAccess(std::move(iAccess)), fStation(iStation) {
  setWindowTitle(AdText("Advertising Settings"));
  auto* layout = new QVBoxLayout(this);
  auto* outer = new QTabWidget(this);
  layout->addWidget(outer, 1);
  auto* page = new QWidget(outer);
  outer->addTab(page, AdText("Block Definition"));
  auto* pageLayout = new QVBoxLayout(page);
  auto* countRow = new QHBoxLayout();
  countRow->addWidget(new QLabel(AdText("Number of available blocks:"), page));
  fBlockCount = new QSpinBox(page);
  fBlockCount->setRange(0, DBAdMaxBlocks);
  countRow->addWidget(fBlockCount);
  countRow->addStretch(1);
  pageLayout->addLayout(countRow);
  auto* split = new QHBoxLayout();
  pageLayout->addLayout(split, 1);
  fBlocks = new QListWidget(page);
  fBlocks->setMinimumWidth(200);
  split->addWidget(fBlocks);
  auto* details = new QTabWidget(page);
  split->addWidget(details, 1);

  // "General"
  auto* general = new QWidget(details);
  auto* generalLayout = new QVBoxLayout(general);
  auto* generalGroup = new QGroupBox(AdText("General"), general);
  auto* generalForm = new QFormLayout(generalGroup);
  fName = new QLineEdit(generalGroup);
  generalForm->addRow(AdText("Name:"), fName);
  auto* sourceRow = new QHBoxLayout();
  fSource = new QComboBox(generalGroup);
  fSource->addItem(AdText("Internal scheduler"));
  for (int n = 1; n <= DBAdImportSources; ++n) fSource->addItem(AdFormat("Import Source %d", n));
  fConfigure = new QPushButton(AdText("Configure..."), generalGroup);
  sourceRow->addWidget(fSource, 1);
  sourceRow->addWidget(fConfigure);
  generalForm->addRow(AdText("Source:"), sourceRow);
  fRegionCount = new QSpinBox(generalGroup);
  fRegionCount->setRange(0, 255);
  generalForm->addRow(AdText("Region count:"), fRegionCount);
  generalLayout->addWidget(generalGroup);
  auto* imaging = new QGroupBox(AdText("Imaging"), general);
  auto* imagingForm = new QFormLayout(imaging);
  auto* advanced = new QGroupBox(AdText("Advanced"), general);
  auto* advancedForm = new QFormLayout(advanced);
  fAlias = new QLineEdit(advanced);
  fAlias->setValidator(new QIntValidator(0, 999999, fAlias));
  advancedForm->addRow(AdText("Block number alias:"), fAlias);
  fProjected = new QTimeEdit(advanced);
  fProjected->setDisplayFormat("HH:mm:ss");
  advancedForm->addRow(AdText("Projected time:"), fProjected);

  // "Container"
  auto* container = new QWidget(details);
  auto* containerLayout = new QVBoxLayout(container);
  auto* containerGroup = new QGroupBox(AdText("Container Settings"), container);
  auto* containerForm = new QFormLayout(containerGroup);
  fArtist = new QLineEdit(containerGroup);
  fArtist->setPlaceholderText(AdText("Advertising"));
  containerForm->addRow(AdText("Artist:"), fArtist);
  fTitle = new QLineEdit(containerGroup);
  containerForm->addRow(AdText("Title:"), fTitle);
  fType = new QComboBox(containerGroup);
  FillItemTypeComboBox(fInstance, *fType);
  containerForm->addRow(AdText("Type:"), fType);
  fColor = new QToolButton(containerGroup);
  fColor->setMinimumWidth(80);
  containerForm->addRow(AdText("Color:"), fColor);
  fAlways = new QCheckBox(AdText("Always create a container"), containerGroup);
  containerForm->addRow(QString(), fAlways);
  containerLayout->addWidget(containerGroup);
  auto* regionGroup = new QGroupBox(AdText("Region Container Settings"), container);
  auto* regionForm = new QFormLayout(regionGroup);
  fAutoFill = new QComboBox(regionGroup);
  for (const char* caption :
       {"None", "Silence", "Use filler (fade out at end)", "Use filler (fade in and play until end)"})
    fAutoFill->addItem(AdText(caption));
  regionForm->addRow(AdText("Auto fill:"), fAutoFill);
  containerLayout->addWidget(regionGroup);
  containerLayout->addStretch(1);

  for (int which = 0; which < 4; ++which) {
    QWidget* owner = which < 3 ? static_cast<QWidget*>(imaging) : regionGroup;
    fItems[which] = new QLineEdit(owner);
    fItems[which]->setPlaceholderText(AdText("Select..."));
    PrepareDBItemEdit(
        *fItems[which],
        [this, which] {
          std::string* field = BlockItemField(which);
          if (!field || !fMayStore) return;
          std::string id = *field;
          double duration = 0;
          if (SelectDBItem(this, fAccess, id, duration)) SetBlockItem(which, id);
        },
        [this, which] {
          if (fMayStore) SetBlockItem(which, "");
        });
    (which < 3 ? imagingForm : regionForm)->addRow(AdText(cItemCaptions[which]), fItems[which]);
  }
  generalLayout->addWidget(imaging);
  generalLayout->addWidget(advanced);
  generalLayout->addStretch(1);
  details->addTab(general, AdText("General"));
  details->addTab(container, AdText("Container"));

  auto* buttons = new QHBoxLayout();
  fImport = new QPushButton(AdText("Import..."), this);
  fExport = new QPushButton(AdText("Export..."), this);
  buttons->addWidget(fImport);
  buttons->addWidget(fExport);
  buttons->addStretch(1);
  fOk = new QPushButton(AdText("OK"), this);
  fOk->setDefault(true);
  auto* cancel = new QPushButton(AdText("Cancel"), this);
  fApply = new QPushButton(AdText("Apply"), this);
  buttons->addWidget(fOk);
  buttons->addWidget(cancel);
  buttons->addWidget(fApply);
  layout->addLayout(buttons);
  connect(fOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(fApply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(fExport, &QPushButton::clicked, this, [this] {
    TFileDialogRequest request;
    request.Save = true;
    request.Title = Translate("Export Advertising Settings");
    request.Filter = cJSONFilter;
    request.DefaultExtension = "json";
    TFileDialogAnswer answer = RunFileDialog(request);
    std::string error;
    if (answer.Accepted && !answer.Files.empty() && !ExportTo(answer.Files.front(), error))
      ShowOKMessage(error, mbiError);
  });
  connect(fImport, &QPushButton::clicked, this, [this] {
    TFileDialogRequest request;
    request.Title = Translate("Import Advertising Settings");
    request.Filter = cJSONFilter;
    TFileDialogAnswer answer = RunFileDialog(request);
    std::string error;
    if (answer.Accepted && !answer.Files.empty() && !ImportFrom(answer.Files.front(), error))
      ShowOKMessage(error, mbiError);
  });
  connect(fConfigure, &QPushButton::clicked, this, [this] {
    const int source = fSource->currentIndex();
    if (source < 1 || source > DBAdImportSources) return;
    if (auto settings = fConfig->ImportSources[static_cast<size_t>(source - 1)])
      ShowObjectConfigDialog(fInstance, settings);
  });
  connect(fBlockCount, &QSpinBox::valueChanged, this, [this](int iCount) {
    if (fDontUpdate) return;
    fConfig->SetBlockCount(iCount);
    Refresh();
  });
  connect(fBlocks, &QListWidget::currentRowChanged, this, [this] { FillFromBlock(); });
  for (QLineEdit* edit : {fName, fAlias, fArtist, fTitle})
    connect(edit, &QLineEdit::textEdited, this, [this] { WriteBack(); });
  for (QComboBox* box : {fSource, fType, fAutoFill})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { WriteBack(); });
  connect(fRegionCount, &QSpinBox::valueChanged, this, [this] { WriteBack(); });
  connect(fProjected, &QTimeEdit::timeChanged, this, [this] { WriteBack(); });
  connect(fAlways, &QCheckBox::toggled, this, [this] { WriteBack(); });
  connect(fColor, &QToolButton::clicked, this, [this] {
    const int block = FocusedBlock();
    if (block < 1 || !fMayStore) return;
    TAdBlockInfo& info = fConfig->Blocks[static_cast<size_t>(block)];
    info.ContainerColor = SelectColor(this, info.ContainerColor);
    ShowColor();
  });

  try {
    fMayStore = fAccess->GetDBPermissions()->GetUserLevel() >= dbulAdmin;
  } catch (const std::exception&) {
    fMayStore = false;  // without the user's level the settings can only be looked at
  }
  std::string json;
  try {
    json = fAccess->GetStationConfigValue(fStation, "AdvertisingConfig", "");
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
  }
  fConfig = std::make_unique<TDBAdvertisingConfig>(fInstance, json);
  Refresh();
  resize(760, 560);
}

TDBAdvertisingSettingsForm::~TDBAdvertisingSettingsForm() = default;

QString TDBAdvertisingSettingsForm::BlockText(int iBlock) const {
  const TAdBlockInfo& info = fConfig->Blocks[static_cast<size_t>(iBlock)];
  QString text = AdFormat("Block %d", iBlock) + ": " + QString::fromStdString(info.Name) + "\n";
  text += info.Source > 0 ? AdFormat("Source %d", info.Source) : AdText("Internal");
  return text;
}

void TDBAdvertisingSettingsForm::Refresh() {
  fDontUpdate = true;
  const int focused = fBlocks->currentRow();
  fBlockCount->setValue(fConfig->GetBlockCount());
  fBlocks->clear();
  for (int b = 1; b <= fConfig->GetBlockCount(); ++b) fBlocks->addItem(BlockText(b));
  fDontUpdate = false;
  if (fBlocks->count() > 0) fBlocks->setCurrentRow(std::clamp(focused, 0, fBlocks->count() - 1));
  FillFromBlock();
}

void TDBAdvertisingSettingsForm::UpdateBlockRow(int iBlock) {
  if (QListWidgetItem* row = fBlocks->item(iBlock - 1)) row->setText(BlockText(iBlock));
}

int TDBAdvertisingSettingsForm::FocusedBlock() const {
  const int row = fBlocks->currentRow();
  return row >= 0 && row < fConfig->GetBlockCount() ? row + 1 : 0;
}

void TDBAdvertisingSettingsForm::FocusBlock(int iBlock) { fBlocks->setCurrentRow(iBlock - 1); }

std::string* TDBAdvertisingSettingsForm::BlockItemField(int iWhich) {
  const int block = FocusedBlock();
  if (block < 1 || iWhich < 0 || iWhich > 3) return nullptr;
  TAdBlockInfo& info = fConfig->Blocks[static_cast<size_t>(block)];
  std::string* fields[] = {&info.Opener, &info.Closer, &info.Inliner, &info.ContainerFiller};
  return fields[iWhich];
}

void TDBAdvertisingSettingsForm::SetBlockItem(int iWhich, const std::string& iID) {
  std::string* field = BlockItemField(iWhich);
  if (!field) return;
  *field = iID;
  try {
    fItems[iWhich]->setText(QString::fromStdString(FormatDBItemIDTitle(*fAccess, iID)));
  } catch (const std::exception&) {
    fItems[iWhich]->setText(QString::fromStdString(iID));
  }
}

void TDBAdvertisingSettingsForm::ShowColor() {
  const int block = FocusedBlock();
  const TColor color = block > 0 ? fConfig->Blocks[static_cast<size_t>(block)].ContainerColor : clNone;
  if (color == clNone || color == 0x1FFFFFFF) {
    fColor->setText(AdText("None"));
    fColor->setIcon(QIcon());
  } else {
    fColor->setText(QString());
    QPixmap swatch(48, 14);
    const TColor rgb = ColorToRGB(color);
    swatch.fill(QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF));
    fColor->setIcon(QIcon(swatch));
    fColor->setIconSize(swatch.size());
  }
}

void TDBAdvertisingSettingsForm::FillFromBlock() {
  if (fDontUpdate) return;
  fDontUpdate = true;
  const int block = FocusedBlock();
  if (block > 0) {
    const TAdBlockInfo& info = fConfig->Blocks[static_cast<size_t>(block)];
    fName->setText(QString::fromStdString(info.Name));
    fName->setPlaceholderText(AdFormat("Block %d", block));
    fSource->setCurrentIndex(info.Source < 0 ? 0 : info.Source > DBAdImportSources ? -1 : info.Source);
    fRegionCount->setValue(info.RegionCount);
    const std::string* ids[] = {&info.Opener, &info.Closer, &info.Inliner, &info.ContainerFiller};
    for (int which = 0; which < 4; ++which) {
      QString text;
      try {
        text = QString::fromStdString(FormatDBItemIDTitle(*fAccess, *ids[which]));
      } catch (const std::exception&) {
        text = QString::fromStdString(*ids[which]);
      }
      fItems[which]->setText(text);
    }
    fAlways->setChecked(info.AlwaysContainer);
    fArtist->setText(QString::fromStdString(info.ContainerArtist));
    fTitle->setText(QString::fromStdString(info.ContainerTitle));
    fTitle->setPlaceholderText(info.Name.empty() ? fName->placeholderText() : QString::fromStdString(info.Name));
    fAutoFill->setCurrentIndex(static_cast<int>(info.ContainerAutoFillMethod));
    fType->setCurrentIndex(static_cast<int>(info.ContainerItemType));
    fAlias->setText(QString::number(info.ImportBlockNumber));
    fAlias->setPlaceholderText(QString::number(block));
    const int seconds = static_cast<int>(std::lround(info.ProjectedTime * 86400.0)) % 86400;
    fProjected->setTime(QTime(0, 0).addSecs(seconds));
  } else {
    for (QLineEdit* edit : {fName, fArtist, fTitle, fAlias, fItems[0], fItems[1], fItems[2], fItems[3]})
      edit->clear();
    fSource->setCurrentIndex(-1);
    fRegionCount->setValue(0);
    fAlways->setChecked(false);
    fAutoFill->setCurrentIndex(-1);
    fType->setCurrentIndex(-1);
    fProjected->setTime(QTime(0, 0));
  }
  ShowColor();
  fDontUpdate = false;
  UpdateStates();
}

void TDBAdvertisingSettingsForm::WriteBack() {
  const int block = FocusedBlock();
  if (fDontUpdate || block < 1 || !fMayStore) return;
  TAdBlockInfo& info = fConfig->Blocks[static_cast<size_t>(block)];
  info.Name = fName->text().toStdString();
  info.Source = std::max(fSource->currentIndex(), 0);
  info.RegionCount = fRegionCount->value();
  info.AlwaysContainer = fAlways->isChecked();
  info.ContainerArtist = fArtist->text().toStdString();
  info.ContainerTitle = fTitle->text().toStdString();
  info.ContainerItemType = static_cast<TPlaylistItemType>(std::max(fType->currentIndex(), 0));
  info.ContainerAutoFillMethod = static_cast<TAutoFillMethod>(std::clamp(fAutoFill->currentIndex(), 0, 3));
  bool number = false;
  const int alias = fAlias->text().toInt(&number);
  info.ImportBlockNumber = number ? alias : block;
  info.ProjectedTime = fProjected->time().msecsSinceStartOfDay() / 86400000.0;
  fTitle->setPlaceholderText(info.Name.empty() ? AdFormat("Block %d", block) : QString::fromStdString(info.Name));
  UpdateBlockRow(block);
  UpdateStates();
}

void TDBAdvertisingSettingsForm::UpdateStates() {
  const bool editable = fMayStore && FocusedBlock() > 0;
  for (QWidget* control : std::initializer_list<QWidget*>{fName, fSource, fRegionCount, fAlias, fProjected, fArtist,
                                                          fTitle, fType, fColor, fAlways, fAutoFill, fItems[0],
                                                          fItems[1], fItems[2], fItems[3]})
    control->setEnabled(editable);
  fConfigure->setEnabled(editable && fSource->currentIndex() > 0);
  fBlockCount->setEnabled(fMayStore);
  fOk->setEnabled(fMayStore);
  fApply->setEnabled(fMayStore);
  fImport->setEnabled(fMayStore);
}

bool TDBAdvertisingSettingsForm::Apply() {
  if (!fMayStore) return false;
  try {
    fAccess->SetStationConfigValue(fStation, "AdvertisingConfig", fConfig->Save()->AsJSon(false, true));
    return true;
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
    return false;
  }
}

void TDBAdvertisingSettingsForm::accept() {
  if (Apply()) QDialog::accept();
}

bool TDBAdvertisingSettingsForm::ExportTo(const std::string& iFilename, std::string& oError) {
  try {
    fConfig->Save()->Save(iFilename);
    return true;
  } catch (const std::exception& e) {
    oError = e.what();
    return false;
  }
}

bool TDBAdvertisingSettingsForm::ImportFrom(const std::string& iFilename, std::string& oError) {
  if (!fMayStore) return false;
  try {
    IPersistentStoragePtr data = JSONFileToPersistentStorage(iFilename);
    fConfig->Load(data->AsObject());
  } catch (const std::exception& e) {
    oError = e.what();
    return false;
  }
  Refresh();
  return true;
}

}  // namespace skarvel
