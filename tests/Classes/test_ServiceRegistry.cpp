// The registry of an instance's services, and the instance's accessors over it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/objects/ServiceRegistry.h"
#include "support/MemoryConfiguration.h"
#include "TestInstance.h"

namespace skarvel::test {
namespace {

class IGreeter : public virtual IInterface {
public:
  static constexpr TGUID IID = "{6F1C0B0E-3A52-4E8F-9D1B-7C2A4E61B0D3}"_guid;
  virtual std::string Greet() = 0;
};

// Adds no methods; it serves as a second key in the registry and as an interface that a greeter
// lookup cannot be answered with.
class IOther : public virtual IInterface {
public:
  static constexpr TGUID IID = "{B27D5C44-0E9A-4F16-8C3B-51A9E2D7F048}"_guid;
};

class TGreeter final : public IGreeter {
public:
  // The optional callback runs in the destructor, which lets a test observe the moment the
  // registry lets go of the object.
  explicit TGreeter(std::string iText, std::function<void()> iOnDestroy = nullptr)
      : fText(std::move(iText)), fOnDestroy(std::move(iOnDestroy)) {}
  ~TGreeter() override {
    if (fOnDestroy) fOnDestroy();
  }
  std::string Greet() override { return fText; }

private:
  std::string fText;
  std::function<void()> fOnDestroy;
};

class TOther final : public IOther {};

// Turns an interface error into its message so that a test can compare text. Exceptions of other
// types pass through, and "no error" means the call returned normally.
std::string RegistryErrorOf(const std::function<void()>& iCall) {
  try {
    iCall();
  } catch (const EIntfCastError& e) {
    return e.what();
  }
  return "no error";
}

TEST(ServiceRegistry, ServicesAreFoundByTheirInterfaceAndReplacedOrRemovedByIt) {
  TServiceRegistry services;
  // Looking up an absent service gives null in both the untyped and the typed form; it does not
  // throw.
  EXPECT_EQ(services.FindService(IGreeter::IID), nullptr);
  EXPECT_EQ(services.GetService<IGreeter>(), nullptr);

  services.RegisterService<IGreeter>(std::make_shared<TGreeter>("first"));
  services.RegisterService<IOther>(std::make_shared<TOther>());
  ASSERT_TRUE(services.GetService<IGreeter>());
  EXPECT_EQ(services.GetService<IGreeter>()->Greet(), "first");

  services.RegisterService<IGreeter>(std::make_shared<TGreeter>("second"));
  EXPECT_EQ(services.GetService<IGreeter>()->Greet(), "second");

  services.RemoveService(IGreeter::IID);
  EXPECT_EQ(services.GetService<IGreeter>(), nullptr);
  EXPECT_TRUE(services.GetService<IOther>());  // the others stay
  // Registering null under an ID has the effect of removing it: the next lookup finds nothing.
  services.RegisterService(IOther::IID, nullptr);
  EXPECT_EQ(services.FindService(IOther::IID), nullptr);
}

TEST(ServiceRegistry, AMissingOrMismatchedServiceIsAnInterfaceError) {
  TServiceRegistry services;
  // RequireService throws where GetService would return null, so it suits callers that cannot work
  // without the service.
  EXPECT_EQ(RegistryErrorOf([&] { services.RequireService<IGreeter>(); }), "Interface not supported");
  // Registered by ID alone, under an interface the object does not serve.
  services.RegisterService(IGreeter::IID, std::make_shared<TOther>());
  // A wrong object is not treated like a missing one: GetService throws here instead of returning
  // null. Registering a proper greeter under the same ID then replaces it.
  EXPECT_EQ(RegistryErrorOf([&] { services.GetService<IGreeter>(); }), "Interface not supported");
  services.RegisterService<IGreeter>(std::make_shared<TGreeter>("ok"));
  EXPECT_EQ(services.RequireService<IGreeter>()->Greet(), "ok");
}

TEST(ServiceRegistry, AServiceLetGoMayLookUpOthersAndSeesTheRegistryAsLeft) {
  TServiceRegistry services;
  services.RegisterService<IOther>(std::make_shared<TOther>());
  std::vector<std::string> seen;
  // Runs inside a greeter's destructor and notes what the registry answers at that moment. It
  // refers to the local list and registry, so every greeter has to be gone before they are; the
  // final Clear sees to that.
  auto lookAround = [&] {
    auto greeter = services.GetService<IGreeter>();
    seen.push_back((greeter ? greeter->Greet() : "no greeter") + (services.GetService<IOther>() ? ", other" : ""));
  };

  services.RegisterService<IGreeter>(std::make_shared<TGreeter>("old", lookAround));
  services.RegisterService<IGreeter>(std::make_shared<TGreeter>("new", lookAround));  // replaces "old"
  services.RegisterService<IGreeter>(std::make_shared<TGreeter>("last", lookAround));  // replaces "new"
  services.RemoveService(IGreeter::IID);                                                 // lets "last" go
  services.RegisterService<IGreeter>(std::make_shared<TGreeter>("cleared", lookAround));
  services.Clear();
  // The registry is updated before the old object is released: "old" already finds "new", and
  // "new" finds "last". "last" finds no greeter but still the other service. Clear empties
  // everything first, so "cleared" finds neither.
  EXPECT_EQ(seen, (std::vector<std::string>{"new, other", "last, other", "no greeter, other", "no greeter"}));
}

TEST(ServiceRegistry, AnUnownedRegistrationDoesNotKeepItsObject) {
  TServiceRegistry services;
  TGreeter member("member");
  // The registry gets a pointer without ownership, so the caller must keep the object alive for as
  // long as it is looked up.
  services.RegisterService<IGreeter>(Unowned<IGreeter>(member));
  auto found = services.GetService<IGreeter>();
  ASSERT_EQ(found.get(), static_cast<IGreeter*>(&member));
  // A count of zero with a non-null pointer shows that neither the registry nor the found pointer
  // owns the object.
  EXPECT_EQ(found.use_count(), 0);
}

TEST(InstanceServices, TheNamedAccessorsAnswerWhatIsRegisteredUnderTheirInterfaces) {
  TTestInstance instance;
  EXPECT_EQ(&instance.GetFactory(), static_cast<IFactory*>(&instance.Factory()));
  EXPECT_EQ(instance.GetSystemLog().get(), static_cast<ISystemLog*>(&instance.Log()));
  // The configuration is optional: before one is provided the accessor answers null.
  EXPECT_EQ(instance.GetConfig(), nullptr);

  auto config = instance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
  EXPECT_EQ(instance.GetConfig(), config);
  TFactoryRegistry other;
  // Providing a second factory replaces the instance's own one under the same interface, and
  // GetFactory follows at once because it looks the service up in the registry.
  instance.ProvideUnowned<IFactory>(other);
  EXPECT_EQ(&instance.GetFactory(), static_cast<IFactory*>(&other));

  // The factory is no optional service: its users cannot go on without it.
  instance.GetServices().RemoveService(IFactory::IID);
  EXPECT_EQ(RegistryErrorOf([&] { instance.GetFactory(); }), "Interface not supported");
}

}  // namespace
}  // namespace skarvel::test
