/*
 * Puts the questions of a library export to the user in modal Qt windows and hands the answers
 * back through reference parameters. A question returns false on Cancel and leaves the caller's
 * values as they were, so a caller can pass its present value in as the preset. The text query
 * reads its earlier entries from the instance's configuration before it opens and stores an
 * accepted text afterwards. Both history functions share one scheme of numbered keys for that.
 */
#include "GUI/DB/DBLibraryDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QStringList>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {

namespace {

// Bounds reading as well as writing, so the entry numbers run from 0 to 19.
constexpr int cInputHistorySize = 20;

QString LibraryDialogText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

}  // namespace

// Lines named "A (*.a)" and "B (*.b)" give "A (*.a);;B (*.b)"; a null or empty list gives an empty
// text.
std::string DBLibraryDialogFilter(const IStringsPtr& iFilter) {
  std::string result;
  for (int i = 0; iFilter && i < iFilter->GetCount(); ++i) {
    if (!result.empty()) result += ";;";
    result += iFilter->GetName(i);
  }
  return result;
}

// The first empty value ends the history: with numbers 0, 1 and 3 stored, two entries come back.
// Without a configuration the result is empty.
std::vector<std::string> ReadInputHistory(IInstanceData& iInstance, const std::string& iKey) {
  std::vector<std::string> result;
  IConfigurationPtr config = iInstance.GetConfig();
  for (int i = 0; config && i < cInputHistorySize; ++i) {
    std::string value = config->ReadString("preferences", "InputHistory", iKey + std::to_string(i), "");
    if (value.empty()) break;
    result.push_back(value);
  }
  return result;
}

// Adding "b" to "a", "b", "c" stores "b", "a", "c"; a new value on a full list drops the oldest.
// As the stored list has no repeats, the new one is never shorter, so no old number is left over
// behind it.
void AddInputHistory(IInstanceData& iInstance, const std::string& iKey, const std::string& iValue) {
  IConfigurationPtr config = iInstance.GetConfig();
  if (!config || iValue.empty()) return;
  std::vector<std::string> entries{iValue};
  // The old entries are read in full before the first write, which would otherwise overwrite
  // entries still to be moved down.
  for (const std::string& old : ReadInputHistory(iInstance, iKey))
    if (old != iValue && entries.size() < cInputHistorySize) entries.push_back(old);
  for (size_t i = 0; i < entries.size(); ++i)
    config->WriteString("preferences", "InputHistory", iKey + std::to_string(i), entries[i]);
}

bool TQtDBLibraryDialogs::PromptSaveFilename(const IStringsPtr& iFilter, const std::string& iDefaultExtension,
                                             std::string& ioFilename) {
  QFileDialog dialog(nullptr, LibraryDialogText("Library Export"), QString::fromStdString(ioFilename),
                     QString::fromStdString(DBLibraryDialogFilter(iFilter)));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Qt appends this suffix to a name typed without one.
  dialog.setDefaultSuffix(QString::fromStdString(iDefaultExtension));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  ioFilename = dialog.selectedFiles().front().toStdString();
  return true;
}

bool TQtDBLibraryDialogs::InputQueryWithHistory(const std::string& iHistoryKey, const std::string& iCaption,
                                                const std::string& iPrompt, std::string& ioValue) {
  QStringList items;
  if (!ioValue.empty()) items << QString::fromStdString(ioValue);
  for (const std::string& entry : ReadInputHistory(fInstance, iHistoryKey)) items << QString::fromStdString(entry);
  bool ok = false;
  // Index 0 preselects the caller's value or, without one, the newest entry; the box is editable.
  // Only ok tells Cancel from an accepted empty text.
  const QString text = QInputDialog::getItem(nullptr, LibraryDialogText(iCaption), LibraryDialogText(iPrompt), items,
                                             0, true, &ok);
  if (!ok) return false;
  ioValue = text.toStdString();
  // An empty text is a valid answer here, but AddInputHistory does not store it.
  AddInputHistory(fInstance, iHistoryKey, ioValue);
  return true;
}

// Keeps two parallel lists, so the index of the chosen filter leads back to its exporter. An
// exporter A with two file types and a B with one give the IDs A, A, B; choosing the third filter,
// index 2, yields B.
bool TQtDBLibraryDialogs::SelectPlaylistExporter(const std::string& iCaption, std::string& oFilename,
                                                 std::string& oClassID) {
  QStringList filters;
  std::vector<std::string> classIDs;
  for (const auto& c : fInstance.GetFactory().GetClasses(IPlaylistExporter::IID))
    if (auto storage = std::dynamic_pointer_cast<IFileStorageClass>(c)) {
      IStringsPtr filter = storage->GetFileFilter();
      for (int i = 0; i < filter->GetCount(); ++i) {
        filters << QString::fromStdString(filter->GetName(i));
        classIDs.push_back(c->GetClassID());
      }
    }
  QFileDialog dialog(nullptr, LibraryDialogText(iCaption));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // The outputs are written only after this check, so a filter outside the list, index -1, leaves
  // them untouched.
  const auto chosen = filters.indexOf(dialog.selectedNameFilter());
  if (chosen < 0) return false;
  oFilename = dialog.selectedFiles().front().toStdString();
  oClassID = classIDs[static_cast<size_t>(chosen)];
  return true;
}

bool TQtDBLibraryDialogs::SelectItem(const std::string& iCaption, const std::vector<std::string>& iItems,
                                     int& ioIndex) {
  int chosen = -1;
  // The answer goes to a local first and is copied to ioIndex only once it is accepted.
  if (!ShowSelectSingleItemDialog(nullptr, Translate(iCaption), iItems, chosen, ioIndex)) return false;
  ioIndex = chosen;
  return true;
}

}  // namespace skarvel
