// The Ember+ remotes' windows: the rule editor, the provider's dialog, and
// the consumer dialogs of a running remote with a console's tree, rules and
// a monitor of changes.
#include <QApplication>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <memory>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Config/BaseConfigForm.h"
#include "app/screenshots/Scenes.h"
#include "modules/EmberPlus/GUI/EmberPlusConfigForms.h"

namespace skarvel {

namespace {

// Asks the configuration form framework for the dialog of iObject and hands it to the caller, who
// owns it through the unique_ptr. The cast is unchecked, so F has to be the class the adapter
// creates for that object, or a base of it; TBaseConfigForm is enough where only a picture is
// taken.
template <class F>
std::unique_ptr<F> EmberShotsDialog(IInstanceData& iInstance, const IInterfacePtr& iObject) {
  // The adapter is used without a test, so the form classes must be registered before the first
  // call. The form gets no parent, which leaves the unique_ptr as its sole owner.
  TBaseConfigForm* form = FindConfigFormAdapter(iInstance, iObject)->CreateConfigForm(nullptr, iInstance, iObject, nullptr);
  return std::unique_ptr<F>(static_cast<F*>(form));
}

// Handling one event can post others, such as a layout request followed by a repaint, so the queue
// is worked off several times. This doesn't wait for time to pass, so timers that aren't due yet
// don't fire.
void EmberShotsSettle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// A console's tree as a device reports it, element by element, parents first.
void EmberShotsFeedConsole(TEmberPlusConsumer& iConsumer) {
  // A provider serves here only as a builder of the tree: it is never activated and goes away at
  // the end of the function.
  TEmberPlusProvider console;
  const std::pair<const char*, TGlowTreeValue> parameters[] = {
      {"Ruby/Sources/MIC1/States/Fader Result Start", TGlowTreeValue::NewBoolean(false)},
      {"Ruby/Sources/MIC1/States/PFL1 active", TGlowTreeValue::NewBoolean(false)},
      {"Ruby/Sources/MIC1/DSP/Input/Channel On", TGlowTreeValue::NewBoolean(true)},
      {"Ruby/Sources/MIC1/DSP/Input/Gain", TGlowTreeValue::NewReal(-3.5)},
      {"Ruby/Sources/MIC2/States/Fader Result Start", TGlowTreeValue::NewBoolean(true)},
      {"Ruby/Sources/MIC2/DSP/Input/Channel On", TGlowTreeValue::NewBoolean(true)},
      {"Ruby/Sources/PLAYER10/States/Fader Result Start", TGlowTreeValue::NewBoolean(false)},
      {"Ruby/Sources/PLAYER2/States/Fader Result Start", TGlowTreeValue::NewBoolean(false)},
      {"Ruby/Sources/PLAYER1/States/Fader Result Start", TGlowTreeValue::NewBoolean(true)},
      {"Ruby/Identity/Product", TGlowTreeValue::NewString("Ruby")},
      {"Ruby/Identity/Firmware", TGlowTreeValue::NewString("6.2.0.14")},
  };
  // The provider starts empty, so setting a value by its path also has to bring the nodes above it
  // into being.
  for (const auto& [path, value] : parameters) console.SetParameterValue(path, value, true);
  // The reference is used only between LockTree and UnlockTree, so the whole walk has to happen
  // inside this pair.
  TGlowTree& tree = console.LockTree();
  // A lambda declared with auto can't call itself by name, hence the std::function, captured by
  // reference.
  std::function<void(TGlowTreeNode&)> feed = [&](TGlowTreeNode& iNode) {
    for (TGlowTreeElement* child : iNode.GetChildren()) {
      TGlowOutput output;
      child->WriteGlowOutput(output, GlowFieldFlags_All);
      // The consumer gets the encoded bytes of one element, as if they had come over its
      // connection. This has to precede the descent: a child that arrived before its parent would
      // have no place in the tree.
      iConsumer.DataReceived(output.Finish());
      // Parameters are leaves and fail the cast; nodes are followed depth first.
      if (auto* node = dynamic_cast<TGlowTreeNode*>(child)) feed(*node);
    }
  };
  // The root itself is never sent; the first element the consumer sees is "Ruby".
  feed(tree.Root());
  console.UnlockTree();
}

// Builds a rule that belongs to no remote yet; it takes effect only once a caller adds it to a
// command list. The value to compare with is passed as text for numbers too, as in "-10" with
// dcGreater, and is left empty with dcAny.
std::shared_ptr<TEmberPlusCommand> EmberShotsRule(IInstanceData& iInstance, const char* iParameter,
                                                  TDataCondition iCondition, const char* iValue, const char* iCommand) {
  auto rule = CreateInstanceObject<TEmberPlusCommand>(iInstance);
  rule->SetParameter(iParameter);
  rule->SetValueCondition(iCondition);
  rule->SetValue(iValue);
  rule->SetCommand(iCommand);
  return rule;
}

}  // namespace

// Registers the form classes, then pictures one rule, an idle provider and two running consumers
// in turn. Each consumer is configured, activated, fed with the console's tree and only then given
// its dialog. The registered classes stay in the instance's factory afterwards.
void SaveEmberPlusScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  TModuleDescription d;
  TEmberPlusGUIModule::DescribeModule(d);
  // The rules' class, which the rule lists offer under "Add...".
  d.ProvidesClass<TEmberPlusCommand>(IEmberPlusCommand::IID, 0);
  // Has to run before the first dialog is requested, since the forms are looked up among the
  // registered classes.
  for (const auto& c : d.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);

  auto rule = EmberShotsRule(iInstance, "Ruby/Sources/MIC1/States/Fader Result Start", dcEquals, "true",
                             "PLAYER 1-1 START");
  // The dialog is a temporary that lives until the end of this statement, so iSave must be done
  // with it when it returns.
  iSave(*EmberShotsDialog<TBaseConfigForm>(iInstance, rule), "ember-plus-command-settings");

  auto provider = CreateInstanceObject<TEmberPlusProviderRemote>(iInstance);
  provider->SetField("BindIP", std::string("127.0.0.1"));
  provider->SetField("ReadOnly", true);
  iSave(*EmberShotsDialog<TBaseConfigForm>(iInstance, provider), "ember-plus-provider-settings");

  // A running consumer (its connection goes nowhere: a closed port on this
  // computer) whose tree a console reported.
  auto consumer = CreateInstanceObject<TEmberPlusConsumerRemote>(iInstance);
  consumer->SetHost("127.0.0.1");
  consumer->SetPort(9);
  consumer->SetField("KeepaliveInterval", int64_t(10));
  for (const auto& r : {EmberShotsRule(iInstance, "Ruby/Sources/MIC1/States/Fader Result Start", dcEquals, "true",
                                       "PLAYER 1-1 START"),
                        EmberShotsRule(iInstance, "Ruby/Sources/MIC1/States/Fader Result Start", dcEquals, "false",
                                       "PLAYER 1-1 PAUSE/STOP"),
                        EmberShotsRule(iInstance, "Ruby/Sources/MIC1/DSP/Input/Gain", dcGreater, "-10",
                                       "LOG Mic 1 gain $VALUE"),
                        EmberShotsRule(iInstance, "Ruby/Sources/MIC2/States/Fader Result Start", dcAny, "",
                                       "CARTWALL 1 START")})
    consumer->GetCommands()->Add(r);
  consumer->SetActive(true);
  if (const auto c = consumer->GetConsumer()) {
    // These two members are set before the feed, because the incoming elements can make the
    // consumer react. Without a send callback, whatever it wants to ask the console has no way
    // out.
    c->fDefaultEnumerateNode = false;
    c->fOnSendBytes = nullptr;
    EmberShotsFeedConsole(*c);
  }
  // Created after the feed, so the tree is already there when the dialog is built.
  auto form = EmberShotsDialog<TEmberPlusConsumerRemoteConfigForm>(iInstance, consumer);
  form->resize(640, 520);
  // Monitor entries go straight into the form and leave the consumer's tree alone: the gain reads
  // -6.5 here, while the tree keeps the -3.5 that was fed.
  form->AddMonitorEntry("Ruby/Sources/MIC1/States/Fader Result Start", "true");
  form->AddMonitorEntry("Ruby/Sources/MIC1/DSP/Input/Gain", "-6.5");
  form->AddMonitorEntry("Ruby/Sources/MIC1/States/Fader Result Start", "false");
  form->AddMonitorEntry("Ruby/Sources/PLAYER1/States/Fader Result Start", "false");
  EmberShotsSettle();
  iSave(*form, "ember-plus-consumer-settings-connection");
  // setCurrentWidget accepts only a page of the tab widget itself, so the parent of the inner
  // widget is passed.
  form->Pages()->setCurrentWidget(form->CommandsPage()->parentWidget());
  iSave(*form, "ember-plus-consumer-settings-commands");
  form->ParameterTree()->expandAll();
  form->Pages()->setCurrentWidget(form->ParameterTree()->parentWidget());
  iSave(*form, "ember-plus-consumer-settings-parameter-tree");
  // The dialog refers to the running consumer, so it goes first and the consumer is stopped after
  // it.
  form.reset();
  consumer->SetActive(false);

  auto lawo = CreateInstanceObject<TLawoEmberPlusConsumerRemote>(iInstance);
  lawo->SetHost("127.0.0.1");
  TLawoEmberPlusConsumerRemoteConfigData data;
  data.ProductID = "Ruby";
  data.PlayerConfig[0][0].SourceName = "PLAYER1";
  data.PlayerConfig[0][1].SourceName = "PLAYER2";
  // Options is a bit mask, and poPFL is the position of a bit in it, not the mask itself.
  data.PlayerConfig[0][1].Options = 1u << poPFL;
  // The data is a local copy until this call; it has to be handed over before the remote is
  // activated below.
  lawo->SetConfigData(data);
  // Running, with the console's tree reported and its faders moved, as the connection page shows it.
  lawo->SetPort(9);
  lawo->SetActive(true);
  if (const auto c = lawo->GetConsumer()) {
    c->fDefaultEnumerateNode = false;
    c->fOnSendBytes = nullptr;
    EmberShotsFeedConsole(*c);
  }
  auto lawoForm = EmberShotsDialog<TLawoEmberPlusConsumerRemoteConfigForm>(iInstance, lawo);
  lawoForm->resize(640, 520);
  lawoForm->AddMonitorEntry("Ruby/Sources/PLAYER1/States/Fader Result Start", "true");
  lawoForm->AddMonitorEntry("Ruby/Sources/MIC1/States/Fader Result Start", "true");
  lawoForm->AddMonitorEntry("Ruby/Sources/PLAYER1/States/Fader Result Start", "false");
  lawoForm->AddMonitorEntry("Ruby/Sources/PLAYER2/States/Fader Result Start", "true");
  EmberShotsSettle();
  iSave(*lawoForm, "ember-plus-lawo-settings-connection");
  // Finds the page by what it contains, so the order of the tabs may change. If no page holds the
  // edit field, the current one stays.
  for (int i = 0; i < lawoForm->Pages()->count(); ++i)
    if (lawoForm->Pages()->widget(i)->isAncestorOf(lawoForm->SourceNameEdit())) lawoForm->Pages()->setCurrentIndex(i);
  // The same pair of indices as PlayerConfig[0][1] above, the entry with PLAYER2 and the PFL
  // option.
  lawoForm->SelectPlayer(0, 1);
  iSave(*lawoForm, "ember-plus-lawo-settings-players");
  lawoForm.reset();
  lawo->SetActive(false);
}

}  // namespace skarvel
