#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Interface.h"
#include "Classes/core/InterfaceCast.h"

using namespace skarvel;

namespace {

// Two classes that put the same interfaces at different places, and one
// without the target: a remembered offset that is reused for the wrong class
// lands on the wrong bytes, which the names below show.
class IInterfaceCastNamed : public virtual IInterface {
public:
  virtual std::string Name() const = 0;
};
class IInterfaceCastOther : public virtual IInterface {
public:
  virtual int Number() const = 0;
};

class TInterfaceCastSmall : public IInterfaceCastNamed {
public:
  std::string Name() const override { return "small"; }
};

class TInterfaceCastPadding : public virtual IInterface {
public:
  char Padding[40] = {};
};

class TInterfaceCastLarge : public TInterfaceCastPadding, public IInterfaceCastOther, public IInterfaceCastNamed {
public:
  std::string Name() const override { return "large"; }
  int Number() const override { return 7; }
};

class TInterfaceCastNone : public IInterfaceCastOther {
public:
  int Number() const override { return 3; }
};

std::string NameThroughCast(const IInterfacePtr& iObject) {
  auto named = InterfaceCast<IInterfaceCastNamed>(iObject);
  return named ? named->Name() : "-";
}

TEST(InterfaceCast, AgreesWithDynamicCastWhateverClassComesNext) {
  const IInterfacePtr small = std::make_shared<TInterfaceCastSmall>();
  const IInterfacePtr large = std::make_shared<TInterfaceCastLarge>();
  const IInterfacePtr none = std::make_shared<TInterfaceCastNone>();
  // Runs of one class, then changes in every order, then back again.
  const std::vector<std::pair<IInterfacePtr, std::string>> sequence = {
      {small, "small"}, {small, "small"}, {large, "large"}, {large, "large"}, {small, "small"},
      {none, "-"},      {none, "-"},      {large, "large"}, {none, "-"},      {small, "small"},
      {nullptr, "-"},   {small, "small"},
  };
  for (size_t i = 0; i < sequence.size(); ++i) {
    const auto& [object, expected] = sequence[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(NameThroughCast(object), expected);
    EXPECT_EQ(InterfaceCast<IInterfaceCastNamed>(object.get()), dynamic_cast<IInterfaceCastNamed*>(object.get()));
  }
}

TEST(InterfaceCast, KeepsTheObjectAliveAndAnswersForItsOtherInterfaces) {
  std::weak_ptr<IInterface> watch;
  std::shared_ptr<IInterfaceCastOther> other;
  {
    const IInterfacePtr large = std::make_shared<TInterfaceCastLarge>();
    watch = large;
    // Starting from another subobject than the root interface.
    auto named = InterfaceCast<IInterfaceCastNamed>(large);
    ASSERT_TRUE(named);
    other = InterfaceCast<IInterfaceCastOther>(std::shared_ptr<IInterfaceCastNamed>(named));
  }
  ASSERT_FALSE(watch.expired());
  ASSERT_TRUE(other);
  EXPECT_EQ(other->Number(), 7);
  other.reset();
  EXPECT_TRUE(watch.expired());
}

}  // namespace
