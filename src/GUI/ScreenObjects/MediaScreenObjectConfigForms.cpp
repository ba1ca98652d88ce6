/*
 * Builds the front pages of three settings dialogs and carries values between their widgets and
 * the screen object being configured. The constructors only create widgets; DoLoad then fills them
 * from the object behind Form(), and DoSave writes them back, both after the base class has done
 * its part. Form() is cast by reference, so a dialog paired with another kind of object throws
 * std::bad_cast. The picture dialog also keeps a path of its own, which a newly chosen file
 * replaces only once it has been decoded. The function at the end registers the dialogs as config
 * form adapters.
 */
#include "GUI/ScreenObjects/MediaScreenObjectConfigForms.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "GUI/Framework/Translate.h"
#include "Instance/core/Modules.h"

namespace skarvel {

namespace {

QString MediaDialogText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Cuts after the last '/': "/media/logo.png" gives "logo.png". A path without a slash comes back
// whole.
std::string FileNameOf(const std::string& iPath) {
  const size_t slash = iPath.find_last_of('/');
  return slash == std::string::npos ? iPath : iPath.substr(slash + 1);
}

// A page of the dialog, in front of "Advanced".
QVBoxLayout* AddFrontPage(TBaseToolWindowConfigForm& iForm, const char* iTitle) {
  // Callers receive only the layout and reach the page through its parentWidget(), so the layout
  // must be installed on the page here.
  auto* page = new QWidget(iForm.Pages());
  auto* layout = new QVBoxLayout(page);
  iForm.Pages()->insertTab(0, page, MediaDialogText(iTitle));
  // Inserting a tab before the current one leaves the old page selected, so the new page has to be
  // selected explicitly.
  iForm.Pages()->setCurrentIndex(0);
  return layout;
}

}  // namespace

// ---------------------------------------------------------------- picture

std::string TImageToolWindowConfigForm::PictureFilter() {
  // The first pattern goes in without a leading blank and the later ones with it, so bmp and png
  // become "*.bmp *.png". The ";;" separates the two entries in Qt's filter syntax.
  std::string patterns;
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    patterns += (patterns.empty() ? "*." : " *.") + format.toLower().toStdString();
  return Translate("Pictures") + " (" + patterns + ");;" + Translate("All files") + " (*)";
}

TImageToolWindowConfigForm::TImageToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                       IInterfacePtr iObject, void* iData)
    : TBaseToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QVBoxLayout* layout = AddFrontPage(*this, "Image");
  auto* group = new QGroupBox(MediaDialogText("Appearance"), layout->parentWidget());
  auto* groupLayout = new QVBoxLayout(group);
  fPreview = new QLabel(group);
  fPreview->setObjectName("imgPreview");
  fPreview->setAlignment(Qt::AlignCenter);
  fPreview->setMinimumSize(240, 160);
  fPreview->setWordWrap(true);
  groupLayout->addWidget(fPreview, 1);
  auto* row = new QHBoxLayout();
  fFileLabel = new QLabel(group);
  fFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(fFileLabel, 1);
  fLoad = new QPushButton(MediaDialogText("Load..."), group);
  row->addWidget(fLoad);
  groupLayout->addLayout(row);
  layout->addWidget(group, 1);
  connect(fLoad, &QPushButton::clicked, this, [this] { LoadClicked(); });
  // Held in a replaceable function so that LoadClicked can run without a real dialog. On Cancel,
  // Qt returns a null string, which arrives here as an empty one.
  PickPictureFile = [](QWidget* iOwner, const std::string& iCurrent) {
    return QFileDialog::getOpenFileName(iOwner, MediaDialogText("Load Picture"), QString::fromStdString(iCurrent),
                                        QString::fromStdString(PictureFilter()))
        .toStdString();
  };
}

// Decodes the whole file rather than trusting its extension. On failure only the preview changes:
// fFilename and the file label keep the earlier path, and that is what DoSave will write.
bool TImageToolWindowConfigForm::SetPictureFile(const std::string& iFilename) {
  QImageReader reader(QString::fromStdString(iFilename));
  const QImage image = reader.read();
  if (image.isNull()) {
    fPreview->setPixmap(QPixmap());
    fPreview->setText(QString::fromStdString(
        TranslateFmt("%s cannot be shown: %s", {FileNameOf(iFilename), reader.errorString().toStdString()})));
    return false;
  }
  // The path is taken over only after the image has decoded, so a refused file never replaces the
  // earlier choice.
  fFilename = iFilename;
  // The preview shows the picture whole, at most at its own size.
  QPixmap picture = QPixmap::fromImage(image);
  // The bound is taken per side, and KeepAspectRatio then fits the picture inside it. With a
  // 240x160 label, a 1200x400 picture gets room 240x160 and is drawn at 240x80, while a 100x80
  // picture is left unscaled.
  const QSize room = fPreview->size().boundedTo(picture.size());
  if (room != picture.size()) picture = picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  fPreview->setPixmap(picture);
  fFileLabel->setText(QString::fromStdString(fFilename));
  return true;
}

void TImageToolWindowConfigForm::LoadClicked() {
  if (!PickPictureFile) return;
  const std::string chosen = PickPictureFile(this, fFilename);
  // An empty name means Cancel and must not reach SetPictureFile, which would replace the preview
  // with an error text.
  if (!chosen.empty()) SetPictureFile(chosen);
}

// Path and label are set before the file is tried. A stored picture that can no longer be read
// therefore still shows its path, and pressing OK keeps it instead of clearing it.
void TImageToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  auto& form = dynamic_cast<TImageToolWindowForm&>(*Form());
  fFilename = form.GetFilename();
  fFileLabel->setText(fFilename.empty() ? MediaDialogText("No picture chosen.") : QString::fromStdString(fFilename));
  if (!fFilename.empty()) SetPictureFile(fFilename);
}

void TImageToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  dynamic_cast<TImageToolWindowForm&>(*Form()).SetFilename(fFilename);
}

// ---------------------------------------------------------------- mix editor

TMixEditorToolWindowConfigForm::TMixEditorToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                               IInterfacePtr iObject, void* iData)
    : TBaseToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QVBoxLayout* layout = AddFrontPage(*this, "General");
  QWidget* page = layout->parentWidget();
  auto* settings = new QGroupBox(MediaDialogText("Settings"), page);
  auto* settingsLayout = new QFormLayout(settings);
  fItemCount = new QSpinBox(settings);
  // The object follows a selection with at least the selected item itself.
  fItemCount->setRange(1, 100);
  settingsLayout->addRow(MediaDialogText("Number of items when following playlist selection:"), fItemCount);
  layout->addWidget(settings);
  auto* options = new QGroupBox(MediaDialogText("Options"), page);
  auto* optionsLayout = new QVBoxLayout(options);
  fOptions = new QListWidget(options);
  // Row i stands for the option with ordinal i. DoLoad and DoSave convert row numbers straight
  // back with FromOrd, so the rows must not be sorted, filtered or mixed with others.
  for (int i = 0; i < TEnum<TMixEditorToolWindowOption>::Count(); ++i) {
    auto* row = new QListWidgetItem(
        MediaDialogText(TEnum<TMixEditorToolWindowOption>::ToCaption(TEnum<TMixEditorToolWindowOption>::FromOrd(i))),
        fOptions);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(Qt::Unchecked);
  }
  // Caps the list at one row more than it holds, plus the frame at top and bottom. Two rows of 18
  // pixels with a frame of 1 give 18 * 3 + 2 = 56.
  fOptions->setMaximumHeight(fOptions->sizeHintForRow(0) * (fOptions->count() + 1) + 2 * fOptions->frameWidth());
  optionsLayout->addWidget(fOptions);
  layout->addWidget(options);
  layout->addStretch(1);
}

void TMixEditorToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  auto& form = dynamic_cast<TMixEditorToolWindowForm&>(*Form());
  fItemCount->setValue(form.GetItemCount());
  const TMixEditorToolWindowOptions options = form.GetOptions();
  for (int i = 0; i < fOptions->count(); ++i)
    fOptions->item(i)->setCheckState(
        options.Contains(TEnum<TMixEditorToolWindowOption>::FromOrd(i)) ? Qt::Checked : Qt::Unchecked);
}

// Builds the option set from empty, so a row that is no longer checked drops its option from the
// object.
void TMixEditorToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  auto& form = dynamic_cast<TMixEditorToolWindowForm&>(*Form());
  // Typed text that is no number leaves the box at its last value.
  form.SetItemCount(fItemCount->value());
  TMixEditorToolWindowOptions options;
  for (int i = 0; i < fOptions->count(); ++i)
    if (fOptions->item(i)->checkState() == Qt::Checked) options.Include(TEnum<TMixEditorToolWindowOption>::FromOrd(i));
  form.SetOptions(options);
}

// ---------------------------------------------------------------- web page

TWebBrowserToolWindowConfigForm::TWebBrowserToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QVBoxLayout* layout = AddFrontPage(*this, "General");
  auto* group = new QGroupBox(MediaDialogText("URL"), layout->parentWidget());
  auto* groupLayout = new QVBoxLayout(group);
  fURL = new QLineEdit(group);
  // Only a hint shown while the field is empty; text() does not return it, so an untouched field
  // saves an empty address.
  fURL->setPlaceholderText("https://");
  groupLayout->addWidget(fURL);
  layout->addWidget(group);
  fNote = new QLabel(layout->parentWidget());
  fNote->setWordWrap(true);
  // The text is chosen once, by whether the program was built with the web engine, since that
  // cannot change while it runs.
  fNote->setText(MediaDialogText(
      TWebBrowserToolWindowForm::WebViewAvailable()
          ? "The page opens when the screen object is first shown; the remote command SETURL followed by an "
            "address shows another page until the program is started again."
          : "This build of Skarvel has no web engine: the screen object shows the address in place of the page."));
  layout->addWidget(fNote);
  layout->addStretch(1);
}

void TWebBrowserToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  fURL->setText(QString::fromStdString(dynamic_cast<TWebBrowserToolWindowForm&>(*Form()).GetURL()));
}

// Blanks around a pasted address are removed before it is stored; the address is not checked
// otherwise.
void TWebBrowserToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  dynamic_cast<TWebBrowserToolWindowForm&>(*Form()).SetURL(fURL->text().trimmed().toStdString());
}

// A new dialog class needs its own entry here, as the factory learns of these forms through the
// module description.
void DescribeMediaScreenObjectConfigForms(TModuleDescription& d) {
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TImageToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TMixEditorToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TWebBrowserToolWindowConfigForm>, 0);
}

}  // namespace skarvel
