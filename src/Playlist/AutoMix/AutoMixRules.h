#pragma once
// Automix: rules that turn two neighbouring playlist items into a mixed
// transition by editing the items themselves (start-next marker, padding,
// ducking points in the second item's volume envelope). Each rule takes a
// snapshot of an item before it changes it, so the playlist's automix pass
// can always revert to the state before the first automix.
#include "Classes/lists/ConfigObjectList.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

// Where an overlay that fits into the intro of the next item is placed.
enum TAutoMixPlacement { ampBeginning, ampMiddle, ampRandom, ampEnd };
SKARVEL_DESCRIBE_ENUM(TAutoMixPlacement, "amp", (ampBeginning, "Beginning"), (ampMiddle, "Middle"),
                      (ampRandom, "Random"), (ampEnd, "End"))

class IOverlayAutoMixRule : public virtual IAutoMixRule {
public:
  static constexpr TGUID IID = "{EB220FB6-2E22-4C0B-A103-2F17698BD788}"_guid;
  ~IOverlayAutoMixRule() override;
  // dB; 0 switches ducking off.
  virtual int GetDuckLevel() = 0;
  virtual void SetDuckLevel(int iValue) = 0;
  // Milliseconds, like the margins.
  virtual int GetFadeDuration() = 0;
  virtual void SetFadeDuration(int iValue) = 0;
  virtual int GetMargin() = 0;
  virtual void SetMargin(int iValue) = 0;
  virtual int GetCueMargin() = 0;
  virtual void SetCueMargin(int iValue) = 0;
  virtual TAutoMixPlacement GetPlacement() = 0;
  virtual void SetPlacement(TAutoMixPlacement iValue) = 0;
};
using IOverlayAutoMixRulePtr = std::shared_ptr<IOverlayAutoMixRule>;

class TAutoMixRuleList : public TConfigObjectList, public virtual IAutoMixRuleList {
  SKARVEL_CLASS(TAutoMixRuleList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TAutoMixRuleList")
        .XMLNodeName("TransitionRules")
        .PersistencyUseClassName(false)
        .ListGUIDs(IAutoMixRuleList::IID, IAutoMixRule::IID);
  }
  explicit TAutoMixRuleList(IInstanceData& iInstance, bool iOwnsObjects = true)
      : TConfigObjectList(iInstance, iOwnsObjects) {}

  IAutoMixRulePtr GetItem(int iIndex) override { return GetTypedItem<IAutoMixRule>(iIndex); }
  bool Execute(const IPlaylistItemPtr& iItem1, const IPlaylistItemPtr& iItem2) override;
  IBaseListPtr CreateEmpty() override;
};

class TBaseAutoMixRule : public TConfigObject, public virtual IAutoMixRule {
  SKARVEL_CLASS(TBaseAutoMixRule, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d);
  using TConfigObject::TConfigObject;

  TPlaylistItemTypes GetItem1Types() override { return ReadField(fItem1Types); }
  void SetItem1Types(TPlaylistItemTypes iValue) override { WriteField(fItem1Types, iValue); }
  TPlaylistItemTypes GetItem2Types() override { return ReadField(fItem2Types); }
  void SetItem2Types(TPlaylistItemTypes iValue) override { WriteField(fItem2Types, iValue); }
  bool Execute(const IPlaylistItemPtr& iItem1, const IPlaylistItemPtr& iItem2) override;

protected:
  std::string DoGetCaption() override;
  // Called with both item types matching, under the rule's read lock.
  virtual bool DoExecute(const IPlaylistItemPtr& iItem1, const IPlaylistItemPtr& iItem2) = 0;

  TPlaylistItemTypes fItem1Types;
  TPlaylistItemTypes fItem2Types;
};

class TBaseOverlayAutoMixRule : public TBaseAutoMixRule, public virtual IOverlayAutoMixRule {
  SKARVEL_CLASS(TBaseOverlayAutoMixRule, TBaseAutoMixRule)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseAutoMixRule::TBaseAutoMixRule;

  int GetDuckLevel() override { return ReadField(fDuckLevel); }
  void SetDuckLevel(int iValue) override { WriteField(fDuckLevel, iValue); }
  int GetFadeDuration() override { return ReadField(fFadeDuration); }
  void SetFadeDuration(int iValue) override { WriteField(fFadeDuration, iValue); }
  int GetMargin() override { return ReadField(fMargin); }
  void SetMargin(int iValue) override { WriteField(fMargin, iValue); }
  int GetCueMargin() override { return ReadField(fCueMargin); }
  void SetCueMargin(int iValue) override { WriteField(fCueMargin, iValue); }
  TAutoMixPlacement GetPlacement() override { return ReadField(fPlacement); }
  void SetPlacement(TAutoMixPlacement iValue) override { WriteField(fPlacement, iValue); }

protected:
  int32_t fDuckLevel = -6;
  int32_t fFadeDuration = 200;
  int32_t fMargin = 0;
  int32_t fCueMargin = 0;
  TAutoMixPlacement fPlacement = ampEnd;
};

// Lays a short item (sweeper, jingle, drop) over the intro of the next item,
// or starts the next item under the end of the short item when that is longer
// than the intro.
class TRampOverlayAutoMixRule : public TBaseOverlayAutoMixRule {
  SKARVEL_CLASS(TRampOverlayAutoMixRule, TBaseOverlayAutoMixRule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("RampOverlay").OtherClassID("SweeperOverlay").Description("Ramp Overlay");
  }
  using TBaseOverlayAutoMixRule::TBaseOverlayAutoMixRule;

protected:
  bool DoExecute(const IPlaylistItemPtr& iItem1, const IPlaylistItemPtr& iItem2) override;
};

}  // namespace skarvel
