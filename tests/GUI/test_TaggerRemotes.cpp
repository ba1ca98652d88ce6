// The file tagger switches the remote controls on only when the option
// "remote controls in file tagger and database applications" is set, and
// off again when it ends.
#include <gtest/gtest.h>

#include "GUI/Main/TagFiles.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/InstanceData.h"
#include "Instance/services/RemoteInterfaces.h"

namespace skarvel::test {
namespace {

class TaggerRemotesTest : public InstanceFixture {
protected:
  void TearDown() override {
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  std::shared_ptr<TInstanceData> fInstance;
};

TEST_F(TaggerRemotesTest, TheRemotesServeTheTaggerOnlyWithTheOption) {
  for (const bool option : {false, true}) {
    SCOPED_TRACE(option ? "option set" : "option not set");
    fInstance.reset();
    WriteMain(std::string("[Options]\nRemotesForTagging=") + (option ? "on" : "off") + "\n");
    fInstance = NewInstance();
    const IRemoteControllerPtr remotes = fInstance->RequireService<IRemoteController>();
    ASSERT_FALSE(remotes->GetActive()) << "off before the tagger starts";
    {
      const TRemotesForTaggingScope scope(*fInstance);
      EXPECT_EQ(scope.SwitchedOn(), option);
      EXPECT_EQ(remotes->GetActive(), option);
    }
    EXPECT_FALSE(remotes->GetActive()) << "off again when the tagger ends";
  }
}

}  // namespace
}  // namespace skarvel::test
