/*
 * Runs the interactive update check against scripted dialog answers and compares the message boxes
 * it puts up. The first test covers the question about the install folder, the second the box that
 * tells the outcome. The check itself is passed in as a callable, so its answer or its exception
 * is set by each case.
 */
#include "Classes/core/Exceptions.h"
#include "GUI/Framework/UpdateCheck.h"
#include "GUIFixtures.h"

namespace skarvel::test {
namespace {

class UpdateCheckTest : public GUITestBase {
protected:
  TDialogServiceScope fDialogs;
};

TEST_F(UpdateCheckTest, AProgramOutsideTheInstallFoldersAsksFirst) {
  struct TCase {
    const char* Folder;
    bool Asked;
  };
  // The last case shares its first characters with "/usr/" but is another folder, so the
  // comparison has to respect the separator.
  const TCase cases[] = {{"/usr/lib/skarvel/", false},
                         {"/opt/skarvel/", false},
                         {"/usr/local/bin/", false},
                         {"/home/studio/skarvel/", true},
                         {"/usrx/skarvel/", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    fDialogs->MessageBoxes.clear();
    fDialogs->MessageBoxAnswers = {mrNo};
    int checks = 0;
    const bool checked = CheckForUpdatesWithUI(fInstance, c.Folder, [&] { return ++checks, std::string(); });
    EXPECT_EQ(checked, !c.Asked);
    EXPECT_EQ(checks, c.Asked ? 0 : 1);
    // One box either way: the refused question, or the outcome when the folder raises no question.
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    if (c.Asked) {
      EXPECT_EQ(fDialogs->MessageBoxes[0].Text,
                "It appears that the software is installed in a non-standard location. Auto update may not work as "
                "expected. Continue anway?");
      EXPECT_EQ(fDialogs->MessageBoxes[0].DefaultButton, mrNo);
    }
  }
}

TEST_F(UpdateCheckTest, TheAnswerIsShownAndAFailedCheckIsReportedNotRaised) {
  struct TCase {
    TUpdateCheckRun Check;
    const char* Shown;
    TMessageBoxIcon Icon;
  };
  const TCase cases[] = {
      {[] { return std::string("2.1.0"); }, "Version 2.1.0 is available.", mbiInformation},
      {[] { return std::string(); }, "You are running the newest version.", mbiInformation},
      {[]() -> std::string { throw Exception("Could not resolve host: updates.example.org"); },
       "The update check failed: Could not resolve host: updates.example.org", mbiError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Shown);
    fDialogs->MessageBoxes.clear();
    // Yes gets past the folder question, which is box 0, so the outcome is box 1.
    fDialogs->MessageBoxAnswers = {mrYes};
    // True means that the check was run, even when it threw.
    EXPECT_TRUE(CheckForUpdatesWithUI(fInstance, "/home/studio/skarvel/", c.Check));
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 2u);
    EXPECT_EQ(fDialogs->MessageBoxes[1].Text, c.Shown);
    EXPECT_EQ(fDialogs->MessageBoxes[1].Icon, c.Icon);
  }
}

}  // namespace
}  // namespace skarvel::test
