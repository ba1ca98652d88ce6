/*
 * Runs the import of another version's configuration on real folders under the temporary
 * directory. Finding version folders, selecting files and copying them are tested as free
 * functions; the form is then taken through the whole path of choosing a source, answering the
 * question, copying and reporting. Dialog answers come from a queue set beforehand. The record of
 * shown boxes grows over a test, so counts and positions in it include the earlier boxes.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "GUI/Config/MigrateConfig.h"
#include "GUIFixtures.h"

namespace fs = std::filesystem;

namespace skarvel::test {
namespace {

class MigrateConfigTest : public ::testing::Test {
protected:
  TDialogServiceScope fDialogs;
  // Process number and test name keep runs side by side apart. The two folders below are built
  // from this member, so it must be declared before them.
  fs::path fData = fs::temp_directory_path() /
                   ("skarvel-migrate-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path fSource = fData / "6.x";
  fs::path fRoot = fData / "7.x";

  void SetUp() override {
    fs::remove_all(fData);
    fs::create_directories(fSource);
    fs::create_directories(fRoot);
  }
  void TearDown() override { fs::remove_all(fData); }

  static void Write(const fs::path& iFile, const std::string& iText) {
    fs::create_directories(iFile.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the code under test reads it.
    std::ofstream(iFile) << iText;
  }
  static std::string Read(const fs::path& iFile) {
    std::ifstream in(iFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A source with every kind of file the import looks at, and some it must leave.
  void FillSource() {
    Write(fSource / "config" / "Skarvel.ini", "[General]\nPlaylistCount=3\n");
    Write(fSource / "config" / "remotes" / "a.ini", "a");
    Write(fSource / "config" / ".AppleDouble" / "junk.ini", "junk");
    Write(fSource / "standard.skt", "skt");
    Write(fSource / "standard12.skp", "skp");
    Write(fSource / "standard1.ske", "ske");
    Write(fSource / "standard.skp", "not numbered");
    Write(fSource / "sub" / "standard3.skp", "not at the top");
    Write(fSource / "db" / "music.skdb", "music");
    // Database0 is the one section whose file is to be imported: 1 lies outside the data folder, 2
    // climbs out of it, 3 is of another type, and 5 follows a missing 4.
    Write(fSource / "config" / "database.ini",
          "[Database0]\nType=SkarvelLocalDB\nFilename=$DATAFOLDER\\db\\music.skdb\n"
          "[Database1]\nType=SkarvelLocalDB\nFilename=/var/lib/elsewhere.skdb\n"
          "[Database2]\nType=SkarvelLocalDB\nFilename=$DATAFOLDER\\..\\..\\outside.skdb\n"
          "[Database3]\nType=SkarvelServerDB\nFilename=$DATAFOLDER\\server.skdb\n"
          "[Database5]\nType=SkarvelLocalDB\nFilename=$DATAFOLDER\\after-the-gap.skdb\n");
  }
};

TEST_F(MigrateConfigTest, VersionFoldersExceptTheRootInAnyLetterCase) {
  fs::create_directories(fData / "7.3 beta");
  fs::create_directories(fData / "notes");
  fs::create_directories(fData / "x.1");
  std::ofstream(fData / "8.x") << "a file, not a folder";
  // The root is passed as 7.X with a slash at the end while the folder is 7.x; it must still be
  // recognised and left out.
  auto sources = FindMigrationSources(fData.string(), (fData / "7.X").string() + "/");
  std::vector<std::string> names;
  for (const auto& s : sources) names.push_back(s.Version);
  // Directories are listed in no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"6.x", "7.3 beta"}));
  for (const auto& s : sources) {
    if (s.Version == "6.x") {
      EXPECT_EQ(s.Folder, fSource.string());
    }
  }
}

TEST_F(MigrateConfigTest, SelectsConfigurationFilesAndLocalDatabasesInsideTheDataFolder) {
  FillSource();
  auto files = SelectMigrationFiles(fSource.string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"config/Skarvel.ini", "config/database.ini", "config/remotes/a.ini",
                                             "db/music.skdb", "standard.skt", "standard1.ske", "standard12.skp"}));
}

TEST_F(MigrateConfigTest, ImportCopiesTheFilesAndReportsThem) {
  FillSource();
  // The root starts with a count of 1 and the source has 3, so the file's text tells whether the
  // import ran.
  Write(fRoot / "config" / "Skarvel.ini", "[General]\nPlaylistCount=1\n");
  TMigrateConfigForm form(nullptr, {{"6.x", fSource.string()}}, fRoot.string());
  form.show();
  EXPECT_FALSE(form.ImportButton()->isEnabled());
  form.Sources()->setCurrentItem(form.Sources()->topLevelItem(0));
  EXPECT_EQ(form.SourceEdit()->text().toStdString(), fSource.string());
  EXPECT_TRUE(form.ImportButton()->isEnabled());

  fDialogs->MessageBoxAnswers = {mrNo};
  QTest::mouseClick(form.ImportButton(), Qt::LeftButton);
  EXPECT_EQ(Read(fRoot / "config" / "Skarvel.ini"), "[General]\nPlaylistCount=1\n");  // "No" copies nothing

  fDialogs->MessageBoxAnswers = {mrYes};
  QTest::mouseClick(form.ImportButton(), Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(Read(fRoot / "config" / "Skarvel.ini"), "[General]\nPlaylistCount=3\n");
  EXPECT_EQ(Read(fRoot / "db" / "music.skdb"), "music");
  EXPECT_EQ(Read(fRoot / "standard12.skp"), "skp");
  EXPECT_FALSE(fs::exists(fRoot / "standard.skp"));
  EXPECT_FALSE(fs::exists(fRoot / "sub"));
  // Two steps up from 7.x lead past fData to its parent, where the file of Database2 would land.
  EXPECT_FALSE(fs::exists(fData.parent_path() / "outside.skdb"));
  // Two questions, answered No and Yes, and then the report.
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 3u);
  const std::string report = fDialogs->MessageBoxes[2].Text;
  // Searching back from position 0 can match at the start alone, so this asks whether the text
  // begins that way.
  EXPECT_EQ(report.rfind("Configuration imported successfully.\r\r", 0), 0u);
  EXPECT_NE(report.find("db/music.skdb"), std::string::npos);
}

TEST_F(MigrateConfigTest, ASourceWithoutConfigurationWritesNothingAndStaysOpen) {
  Write(fSource / "readme.txt", "nothing to import");
  TMigrateConfigForm form(nullptr, {}, fRoot.string());
  form.show();
  form.SourceEdit()->setText(QString::fromStdString(fSource.string()));
  fDialogs->MessageBoxAnswers = {mrYes};
  form.Import();
  EXPECT_TRUE(form.isVisible());
  // The question comes before the search for files, so there are two boxes even with nothing to
  // copy.
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 2u);
  EXPECT_EQ(fDialogs->MessageBoxes[1].Text, "Did not find any configuration files in the source folder.");
  EXPECT_TRUE(fs::is_empty(fRoot));
}

TEST_F(MigrateConfigTest, CopyFailuresAskAbortRetryOrIgnore) {
  Write(fSource / "standard.skt", "skt");
  Write(fSource / "standard1.ske", "ske");
  fs::create_directories(fRoot / "standard.skt");  // a folder where the file goes: the copy fails
  const std::vector<std::string> files = {"standard.skt", "standard1.ske"};

  std::vector<std::string> copied;
  fDialogs->MessageBoxAnswers = {mrIgnore};
  EXPECT_TRUE(CopyMigrationFiles(fSource.string(), fRoot.string(), files, copied));
  EXPECT_EQ(copied, std::vector<std::string>{"standard1.ske"});
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text.rfind("Error copying " + (fSource / "standard.skt").string() + " to ", 0),
            0u);

  // The first pass copied this file; if it stayed, the check after the abort would find it.
  fs::remove(fRoot / "standard1.ske");
  copied.clear();
  fDialogs->MessageBoxAnswers = {mrAbort};
  EXPECT_FALSE(CopyMigrationFiles(fSource.string(), fRoot.string(), files, copied));
  EXPECT_TRUE(copied.empty());
  EXPECT_FALSE(fs::exists(fRoot / "standard1.ske"));  // nothing after the abort

  copied.clear();
  fDialogs->MessageBoxAnswers = {mrRetry, mrIgnore};
  EXPECT_TRUE(CopyMigrationFiles(fSource.string(), fRoot.string(), files, copied));
  // One box from the first pass, one from the second and two from this one.
  EXPECT_EQ(fDialogs->MessageBoxes.size(), 4u);  // asked again for the same file
}

TEST_F(MigrateConfigTest, StartupOfferIsSkippedWhenTheRootHasItsConfiguration) {
  // An empty file is enough: its presence counts, not its content.
  Write(fRoot / "config" / "Skarvel.ini", "");
  EXPECT_FALSE(OfferConfigMigration(fRoot.string(), false));
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
}

}  // namespace
}  // namespace skarvel::test
