#include <gtest/gtest.h>

#include <set>

#include "Classes/core/DebugTools.h"
#include "Classes/messages/MessageRec.h"
#include "Classes/messages/Messages.h"

using namespace skarvel;

TEST(MessageTypes, OrdinalsAndNamesAreFixed) {
  struct Case {
    int Ordinal;
    const char* Name;
  } cases[] = {
      {0, "MSG_NONE"},
      {3, "MSG_EXECUTE"},
      {9, "MSG_CHANGE"},
      {14, "MSG_SYSTEMLOG_LOG"},
      {26, "MSG_INSTANCE_ONAIRCHANGE"},
      {33, "MSG_INSTANCE_STARTUP"},
      {39, "MSG_LOGICENGINE_SETPARAMETER"},
      {57, "MSG_SOURCECONTROL_STARTNEXT"},
      {104, "MSG_ITEM_START"},
      {108, "MSG_REMOTE_COMMAND"},
      {142, "MSG_ENCODERCONNETION_TITLEUPDATE"},
      {213, "MSG_RODECASTER_FADERSTATE_CHANGE"},
      {215, "MSG_PLAYBACKCONTROL_PLAY_DETACHED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageTypeToString(static_cast<TMessageType>(c.Ordinal)), c.Name);
    TMessageType parsed;
    ASSERT_TRUE(TryStringToMessageType(c.Name, parsed));
    EXPECT_EQ(parsed, c.Ordinal);
  }
  EXPECT_EQ(MESSAGE_TYPE_COUNT, 216);
  EXPECT_EQ(MSG_PLAYBACKCONTROL_PLAY_DETACHED, 215);
}

TEST(MessageTypes, EveryNameIsUniqueAndRoundTrips) {
  std::set<std::string_view> names;
  for (int i = 0; i < MESSAGE_TYPE_COUNT; ++i) {
    auto name = MessageTypeToString(static_cast<TMessageType>(i));
    ASSERT_TRUE(name.starts_with("MSG_")) << i;
    ASSERT_TRUE(names.insert(name).second) << name;
    TMessageType back;
    ASSERT_TRUE(TryStringToMessageType(name, back));
    ASSERT_EQ(back, i);
  }
  TMessageType ignored;
  EXPECT_FALSE(TryStringToMessageType("MSG_ENCODERCONNECTION_TITLEUPDATE", ignored));
}

TEST(MessageRec, FreshRecordIsEmptyAndStamped) {
  const int64_t before = TickCount64();
  TMessageRec r;
  EXPECT_EQ(r.MessageType, MSG_NONE);
  EXPECT_EQ(r.Sender, 0);
  EXPECT_EQ(r.DataCount(), 0u);
  EXPECT_EQ(r.ExtData, nullptr);
  EXPECT_GE(r.Created, before);
  EXPECT_LE(r.Created, TickCount64());
}

TEST(MessageRec, ChangeBitsSurviveAsUnsigned32) {
  const uint32_t bits = 0x80000001u | 0x8000000u;
  auto r = TMessageRec::Create(7, MSG_CHANGE, MakeVariantArray({bits}), nullptr);
  EXPECT_EQ(r.DataAt(0).AsCardinal(), bits);
  EXPECT_TRUE(r.DataAt(5).IsEmpty());
}

TEST(MessageRec, CopiesShareTheDataArray) {
  auto r = TMessageRec::Create(1, MSG_TIMER, MakeVariantArray({std::string("tick")}), nullptr);
  TMessageRec copy = r;
  EXPECT_EQ(copy.Data.get(), r.Data.get());
}

TEST(MessageRec, DebugText) {
  auto r = TMessageRec::Create(0x1234, MSG_CHANGE,
                               MakeVariantArray({uint32_t(0x8000000), int16_t(-1), uint8_t(7), int64_t(1), true,
                                                 std::string("Grüße"), 2.5, TVariantDate{2.0}, TVariant()}),
                               nullptr);
  EXPECT_EQ(MessageRecToString(r),
            "MSG_CHANGE 0000000000001234 08000000 FFFF 07 0000000000000001 T Gr__e 2.5 01/01/1900 ?");
}
