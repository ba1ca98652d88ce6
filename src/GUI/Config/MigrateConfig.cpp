/*
 * Finds, selects and copies configuration files from one data folder into another.
 * OfferConfigMigration decides whether to ask, gathers the candidates with FindMigrationSources
 * and runs the dialog; the dialog's Import passes the chosen folder to SelectMigrationFiles and
 * the resulting list to CopyMigrationFiles. That list holds paths relative to the source folder,
 * and the copy joins each one to both folders, so the layout is kept. Queries to the file system
 * use error codes, so an unreadable folder shortens a list instead of raising, while copy errors
 * are put to the user.
 */
#include "GUI/Config/MigrateConfig.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/objects/ClassConfig.h"
#include "Classes/text/IniFile.h"
#include "DB/SQLDBConnection.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/FileNames.h"

namespace fs = std::filesystem;

namespace skarvel {

namespace {

// An empty path stays empty, since a separator alone would name the root of the file system.
std::string MigrateWithSeparator(std::string iPath) {
  if (!iPath.empty() && iPath.back() != '/') iPath += '/';
  return iPath;
}

// Goes through QString because its lower-casing also covers letters beyond ASCII in UTF-8 text.
std::string MigrateLower(const std::string& iText) { return QString::fromStdString(iText).toLower().toStdString(); }

// A relative path that stays inside its folder.
bool MigrateStaysInside(const fs::path& iPath) {
  // is_absolute alone is not enough: on Windows "C:x.db" has a drive but no root directory and
  // "\x.db" the reverse, so neither is absolute, yet joining them to a folder can replace that
  // folder.
  if (iPath.empty() || iPath.is_absolute() || iPath.has_root_name() || iPath.has_root_directory()) return false;
  // Whole components are compared, so "a..b.db" passes. The caller normalises first:
  // "db/../main.db" arrives as "main.db" and passes, "db/../../main.db" arrives as "../main.db"
  // and is refused.
  for (const auto& part : iPath)
    if (part == "..") return false;
  return true;
}

}  // namespace

std::vector<TMigrationSource> FindMigrationSources(const std::string& iDataFolder, const std::string& iRootFolder) {
  // Anchored at the start only: "6.2", "10.x" and "6.2 beta" match, "6" and "v6.2" do not.
  static const std::regex versionName(R"(^\d+\.(\d+|x))");
  std::vector<TMigrationSource> sources;
  std::error_code ec;
  const std::string root = MigrateLower(MigrateWithSeparator(iRootFolder));
  // A data folder that cannot be opened gives the end iterator at once, and so an empty list.
  for (fs::directory_iterator it(iDataFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    const std::string name = it->path().filename().string();
    if (!std::regex_search(name, versionName)) continue;
    const std::string folder = it->path().string();
    // Both sides get a trailing separator, so "/data/6.2" and "/data/6.2/" compare equal and the
    // root is not offered as its own source.
    if (MigrateLower(MigrateWithSeparator(folder)) == root) continue;
    sources.push_back({name, folder});
  }
  return sources;
}

// Works in two passes: a walk through the source tree picks files by their relative path, then the
// database settings add the local database files, which no name pattern would find.
std::vector<std::string> SelectMigrationFiles(const std::string& iSourceFolder) {
  static const std::regex playlists(R"(^standard\d+.skp)");
  static const std::regex events(R"(^standard\d+.ske)");
  const fs::path source(iSourceFolder);
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = MigrateLower(it->path().filename().string());
    if (it->is_directory(ec)) {
      // Keeps the walk out of this folder's contents; it has to be called before the iterator is
      // advanced.
      if (name == ".appledouble" || name == "$recycle.bin") it.disable_recursion_pending();
      continue;
    }
    // generic_string gives "/" on every platform, which the "config/" test below relies on.
    const std::string relative = fs::relative(it->path(), source, ec).generic_string();
    // The tests start at the beginning of the relative path, so "standard3.skp" is taken but
    // "old/standard3.skp" is not.
    if (relative.rfind("config/", 0) == 0 || relative == "standard.skt" || std::regex_search(relative, playlists) ||
        std::regex_search(relative, events))
      files.push_back(relative);
  }
  TIniFile databases;
  const fs::path databaseIni = source / "config" / "database.ini";
  if (fs::exists(databaseIni, ec)) {
    try {
      databases.LoadFromFile(databaseIni.string());
    } catch (const std::exception&) {
      // unreadable: no database files to add
    }
  }
  const TClassConfig& local = GetClassConfig(TLocalSQLDBConnection::StaticClassInfo());
  // Sections are read as "Database0", "Database1" and so on until one has no Type, so a gap in the
  // numbering ends the search. Without loaded settings the first pass already stops here.
  for (int n = 0;; ++n) {
    const std::string section = "Database" + std::to_string(n);
    const std::string type = databases.ReadString(section, "Type", "");
    if (type.empty()) break;
    // Other connection types are passed over without ending the search.
    if (!local.SupportsClassID(type)) continue;
    const std::string file = databases.ReadString(section, "Filename", "");
    // A database kept elsewhere does not belong to the source folder and is left out. Either
    // separator may follow the placeholder.
    if (file.rfind("$DATAFOLDER\\", 0) != 0 && file.rfind("$DATAFOLDER/", 0) != 0) continue;
    // The placeholder has 11 characters and its separator one more, so "$DATAFOLDER\db\main.db"
    // leaves "db\main.db", which the next step turns into "db/main.db".
    std::string relative = file.substr(12);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // The settings file comes from elsewhere: it must not lead the copy out of the folders.
    if (MigrateStaysInside(fs::path(relative).lexically_normal())) files.push_back(relative);
  }
  return files;
}

bool CopyMigrationFiles(const std::string& iSourceFolder, const std::string& iRootFolder,
                        const std::vector<std::string>& iFiles, std::vector<std::string>& oCopied) {
  for (const auto& file : iFiles) {
    const std::string from = (fs::path(iSourceFolder) / file).string();
    const std::string to = (fs::path(iRootFolder) / file).string();
    // Repeats one file until it is copied or ignored, or until the user aborts the whole run.
    for (;;) {
      try {
        std::error_code ec;
        // The error code is not looked at; only an exception in this block brings up the question.
        fs::create_directories(fs::path(to).parent_path(), ec);
        CopyFileOrRaise(from, to, true);
        // Reached only when the copy did not raise, so ignored files do not appear in the list.
        oCopied.push_back(file);
        break;
      } catch (const std::exception& e) {
        const TModalResult answer =
            WarnAbortRetryIgnore(TranslateFmt("Error copying %s to %s: %s", {from, to, e.what()}));
        if (answer == mrRetry) continue;
        if (answer == mrIgnore) break;
        // Any answer but Retry and Ignore ends the run; oCopied keeps the files finished so far.
        return false;
      }
    }
  }
  return true;
}

TMigrateConfigForm::TMigrateConfigForm(QWidget* iOwner, std::vector<TMigrationSource> iSources,
                                       std::string iRootFolder)
    : QDialog(iOwner), fSources(std::move(iSources)), fRootFolder(std::move(iRootFolder)) {
  setWindowTitle(QString::fromStdString(Translate("Import Configuration")));
  resize(520, 380);
  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(QString::fromStdString(
                               Translate("If you have an older version of the software installed, you can import the "
                                         "existing configuration into this new version.") +
                               "\n\n" +
                               Translate("Please select the source version from the list below, or click the button "
                                         "to manually choose a source configuration folder.")),
                           this);
  intro->setWordWrap(true);
  layout->addWidget(intro);
  fList = new QTreeWidget(this);
  fList->setRootIsDecorated(false);
  fList->setHeaderLabels({QString::fromStdString(Translate("Version")),
                          QString::fromStdString(Translate("Data Folder"))});
  // Column 1 must hold the folder, because the selection handler below reads it from there. The
  // list owns the items.
  for (const auto& source : fSources)
    new QTreeWidgetItem(fList, {QString::fromStdString(source.Version), QString::fromStdString(source.Folder)});
  layout->addWidget(fList, 1);
  auto* sourceRow = new QHBoxLayout();
  sourceRow->addWidget(new QLabel(QString::fromStdString(Translate("Upgrade source:")), this));
  fSource = new QLineEdit(this);
  sourceRow->addWidget(fSource, 1);
  auto* browse = new QPushButton("...", this);
  sourceRow->addWidget(browse);
  layout->addLayout(sourceRow);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  fImport = new QPushButton(QString::fromStdString(Translate("Import")), this);
  // The source field starts empty; its textChanged handler enables the button once there is text.
  fImport->setEnabled(false);
  fSkip = new QPushButton(QString::fromStdString(Translate("Skip")), this);
  buttons->addWidget(fImport);
  buttons->addWidget(fSkip);
  layout->addLayout(buttons);

  // Selecting a version only fills the source field, just as browsing does, so Import has a single
  // place to read from. The item is null when the list has no current entry.
  connect(fList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* iItem) {
    if (iItem) fSource->setText(iItem->text(1));
  });
  connect(fList, &QTreeWidget::itemDoubleClicked, this, [this] { Import(); });
  connect(fSource, &QLineEdit::textChanged, this, [this](const QString& iText) { fImport->setEnabled(!iText.isEmpty()); });
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QString::fromStdString(Translate("Source folder")), fSource->text());
    if (!folder.isEmpty()) fSource->setText(folder);
  });
  connect(fImport, &QPushButton::clicked, this, [this] { Import(); });
  connect(fSkip, &QPushButton::clicked, this, &QDialog::reject);
}

// Accepts the dialog only at the very end. Declining the question, finding no files or aborting
// the copy returns early and leaves the dialog open for another choice.
void TMigrateConfigForm::Import() {
  const std::string source = fSource->text().toStdString();
  if (source.empty()) return;
  if (!ConfirmYesNo(TranslateFmt("Are you sure that you want to import the configuration from %s? This will "
                                 "overwrite the current configuration.",
                                 {source})))
    return;
  const std::vector<std::string> files = SelectMigrationFiles(source);
  if (files.empty()) {
    TMessageBoxRequest request;
    request.Caption = GetApplicationTitle();
    request.Text = Translate("Did not find any configuration files in the source folder.");
    request.Buttons = {mrOK};
    request.DefaultButton = mrOK;
    GetMessageDialogService()->ShowMessageBox(request);
    return;
  }
  std::vector<std::string> copied;
  if (!CopyMigrationFiles(source, fRootFolder, files, copied)) return;
  std::string list;
  // Each name brings its own leading "\r"; with the one added after the message, a blank line
  // separates the text from the list.
  for (const auto& file : copied) list += "\r" + file;
  TMessageBoxRequest request;
  request.Caption = GetApplicationTitle();
  request.Text = Translate("Configuration imported successfully.") + "\r" + list;
  request.Icon = mbiInformation;
  request.Buttons = {mrOK};
  request.DefaultButton = mrOK;
  GetMessageDialogService()->ShowMessageBox(request);
  accept();
}

std::string MigrationDataFolder() {
  return MigrateWithSeparator(GetCommonAppDataFolder()) + PRODUCT_NAME + "/";
}

// The interactive call skips both early exits, so the dialog may open with an empty list and the
// user can still browse for a folder.
bool OfferConfigMigration(const std::string& iRootFolder, bool iInteractive) {
  std::error_code ec;
  if (!iInteractive && fs::exists(fs::path(iRootFolder) / "config" / "Skarvel.ini", ec)) return false;
  std::vector<TMigrationSource> sources = FindMigrationSources(MigrationDataFolder(), iRootFolder);
  if (sources.empty() && !iInteractive) return false;
  TMigrateConfigForm form(nullptr, std::move(sources), iRootFolder);
  return form.exec() == QDialog::Accepted;
}

}  // namespace skarvel
