// The peak meter of a cart face: hidden unless the window's settings ask
// for it, then reading the level of the cart that plays (the tone recorded
// on air), following the cart's volume and muted while it is stopped.
#include <QTest>

#include "CartwallWindowTestSupport.h"

namespace skarvel::test {

class CartwallMeterTest : public CartwallWindowFixture {};

TEST_F(CartwallMeterTest, AFacesMeterShowsItsPlayingCartsLevelWhenTheSettingsAskForIt) {
  auto cart = AddCart(400, 8.0, {0, 0});
  Step();
  // Hidden by default.
  ASSERT_NE(nullptr, Face(cart));
  EXPECT_EQ(nullptr, Face(cart)->Peakmeter());
  Instance().GetConfig()->WriteOnOff("gui", "Cartwall", "PeakmeterVisible", true);
  fWindow.reset();
  PumpGUI();
  fWindow = std::make_unique<TCartwallForm>(nullptr, true, fCartwall, Instance());
  fWindow->resize(900, 300);
  fWindow->show();
  Step();
  TCartPlayerForm* face = Face(cart);
  ASSERT_NE(nullptr, face);
  TPeakmeter* meter = face->Peakmeter();
  ASSERT_NE(nullptr, meter);
  EXPECT_TRUE(meter->isVisible());
  EXPECT_TRUE(meter->State().Muted);
  EXPECT_LE(meter->geometry().right(), face->width());

  // The tone is recorded at -6 dBFS; the meter of its cart reads the same.
  QTest::mouseClick(face, Qt::LeftButton);
  PlayFor(500);
  meter->Tick();
  PlayFor(100);
  meter->Tick();
  EXPECT_FALSE(meter->State().Muted);
  ASSERT_FALSE(meter->State().ChannelInfo.empty());
  EXPECT_NEAR(meter->State().ChannelInfo[0].DrawLevel, -6.0, 1.5);
  const auto heard = Timeline(fAir->Take(), {400});
  ASSERT_FALSE(heard.empty());

  // Turned down by 12 dB, the meter falls to the new level.
  Player(cart)->SetVolume(-12);
  PlayFor(2000);
  meter->Tick();
  EXPECT_NEAR(meter->State().ChannelInfo[0].DrawLevel, -18.0, 1.5);

  Player(cart)->Stop();
  Step();
  EXPECT_TRUE(meter->State().Muted);
}

}  // namespace skarvel::test
