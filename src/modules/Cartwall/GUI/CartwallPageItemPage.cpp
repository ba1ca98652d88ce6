/*
 * Builds a form whose line edit is linked to the name "Filename", and offers it for items that
 * implement ICartwallPagePlaylistItem. Browse writes its result only into that edit, so a chosen
 * path takes the same route as a typed one. DescribeCartwallItemPages registers the form as an
 * item page adapter.
 */
#include "modules/Cartwall/GUI/CartwallPageItemPage.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include "GUI/Framework/Translate.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Playlist/CartwallPagePlaylistItem.h"

namespace skarvel {

TCartwallPageEditPlaylistItemPageForm::TCartwallPageEditPlaylistItemPageForm(QWidget* iOwner,
                                                                             IInstanceData& iInstance)
    : TLinkedEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(QString::fromStdString(Translate("Cartwall Page File")), this);
  auto* row = new QHBoxLayout(group);
  fFilename = new QLineEdit(group);
  fBrowse = new QToolButton(group);
  fBrowse->setText("...");
  row->addWidget(fFilename, 1);
  row->addWidget(fBrowse);
  layout->addWidget(group);
  layout->addStretch(1);
  connect(fBrowse, &QToolButton::clicked, this, [this] { Browse(); });
  fLinks.Link(fFilename, "Filename");
}

bool TCartwallPageEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  // The cast gives null for an item of another kind and for a null item alike, so both answer
  // false.
  return std::dynamic_pointer_cast<ICartwallPagePlaylistItem>(iInfo.Item) != nullptr;
}

void TCartwallPageEditPlaylistItemPageForm::Browse() {
  // The trimmed text sets where the dialog starts: "carts/jingles.scp" gives the folder "carts"
  // and the name "jingles.scp", a bare name an empty folder.
  const std::filesystem::path current(fFilename->text().trimmed().toStdString());
  TFileDialogRequest request;
  request.Title = Translate("Open Page");
  request.Filter = kCartwallPageFileFilter;
  request.Folder = current.parent_path().string();
  request.DefaultName = current.filename().string();
  const TFileDialogAnswer answer = RunFileDialog(request);
  // A cancelled dialog leaves the text as it was.
  if (answer.Accepted && !answer.Files.empty()) fFilename->setText(QString::fromStdString(answer.Files.front()));
}

void DescribeCartwallItemPages(TModuleDescription& d) {
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID,
                    EditPlaylistItemPageAdapter<TCartwallPageEditPlaylistItemPageForm>, 0);
}

}  // namespace skarvel
