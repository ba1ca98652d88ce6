/*
 * Checks a cue marker that carries a list of actions: the text it reports, what it writes to XML,
 * and that loading and cloning give it actions of its own. The fixture registers the marker class
 * with a factory that records the lists it hands out. Marker() then creates a marker through that
 * registry and fills its list, and the tests compare captions, which GetParameters joins with line
 * breaks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../Classes/TestInstance.h"
#include "ItemFixtures.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/ActionsCueDataItem.h"

namespace skarvel::test {
namespace {

class TActionsTestFactory final : public TFactoryRegistry {
 public:
  explicit TActionsTestFactory(IInstanceData& iInstance) : fInstance(iInstance) {}
  IActionListPtr CreateActionList() override {
    IActionListPtr list = CreateInstanceObject<TTestActionList>(fInstance);
    Created.push_back(list);
    return list;
  }
  std::vector<IActionListPtr> Created;  // every list handed out, in order

 private:
  IInstanceData& fInstance;
};

class TActionsTestInstance : public TTestInstance {
 public:
  // Factory is already built when this body runs, although it is declared further down, because
  // members are initialised before the constructor body.
  TActionsTestInstance() { ProvideUnowned<IFactory>(Factory); }
  TActionsTestFactory Factory{*this};
};

class ActionsCueDataItemTest : public ::testing::Test {
 protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  // Members are built in declaration order, so the clock and its scope exist before the instance
  // is created and are destroyed after it.
  TClockScope fScope{fClock};
  TActionsTestInstance fInstance;

  ActionsCueDataItemTest() {
    RegisterActionsCueDataItem(fInstance.Factory);
    fInstance.Factory.RegisterClass<TTestAction>(IAction::IID);
  }
  IActionsCueDataItemPtr Marker(TTimeValue iPosition, std::vector<std::string> iCaptions) {
    // Going through the registry also checks that exactly one class was registered as an addable
    // cue item.
    auto classes = fInstance.Factory.GetClasses(IAddableCueDataItem::IID);
    EXPECT_EQ(classes.size(), 1u);
    auto marker = std::dynamic_pointer_cast<IActionsCueDataItem>(classes.at(0)->CreateInstance(fInstance));
    marker->SetPosition(iPosition);
    for (const auto& caption : iCaptions) {
      auto action = CreateInstanceObject<TTestAction>(fInstance);
      action->SetTitle(caption);
      marker->GetActions()->Add(action);
    }
    return marker;
  }
  static std::string Captions(const IActionsCueDataItemPtr& iMarker) { return iMarker->GetParameters(); }
};

TEST_F(ActionsCueDataItemTest, ListsItsDescriptionAndTheCaptionsOfItsActions) {
  auto marker = Marker(3, {"Start jingle", "Light on"});
  EXPECT_EQ(marker->GetDescription(), "Action List");
  EXPECT_EQ(Captions(marker), "Start jingle\nLight on");
  // This count has to come before the next Marker call, which builds a second marker with its own
  // list.
  ASSERT_EQ(fInstance.Factory.Created.size(), 1u);
  EXPECT_EQ(marker->GetActions(), fInstance.Factory.Created[0]) << "the list itself, not a copy";
  EXPECT_EQ(Captions(Marker(0, {})), "");
}

TEST_F(ActionsCueDataItemTest, EmptyActionListIsNotWritten) {
  EXPECT_EQ(Marker(1, {})->GetXML(false).find("<Actions"), std::string::npos);
  EXPECT_NE(Marker(1, {"x"})->GetXML(false).find("<Actions"), std::string::npos);
}

TEST_F(ActionsCueDataItemTest, ActionsTravelWithTheMarker) {
  auto marker = Marker(12.5, {"Start jingle", "Light on"});
  // Starts at position 0 without actions, so the 12.5 and both captions can only come from the
  // XML.
  auto loaded = Marker(0, {});
  loaded->LoadFromXML(CreateXMLDocFromXML(marker->GetXML(false))->GetDocumentElement());
  EXPECT_DOUBLE_EQ(loaded->GetPosition(), 12.5);
  EXPECT_EQ(Captions(loaded), "Start jingle\nLight on");

  auto copy = std::dynamic_pointer_cast<IActionsCueDataItem>(marker->Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(Captions(copy), Captions(marker));
  EXPECT_NE(copy->GetActions(), marker->GetActions());
  copy->GetActions()->Clear();
  EXPECT_EQ(Captions(marker), "Start jingle\nLight on") << "a copy never shares the original's actions";
}

}  // namespace
}  // namespace skarvel::test
