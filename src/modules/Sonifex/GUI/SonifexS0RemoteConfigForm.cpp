/*
 * Shows the remote's commands as a table with one row per channel and event and moves them between
 * table and remote. The constructor builds the fixed rows, DoLoad fills the command column from a
 * copy of the record, and DoSave builds a new record from it. All three turn a row into its
 * channel and event by the same arithmetic, so the row order must change in all of them together.
 */
#include "modules/Sonifex/GUI/SonifexS0RemoteConfigForm.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString SonifexText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

}  // namespace

TSonifexS0RemoteConfigForm::TSonifexS0RemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                       void* iData)
    : TBaseComPortRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(SonifexText("Sonifex S0 Configuration"));
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  fCommands =
      new TCommandTable({SonifexText("Ch."), SonifexText("Event"), SonifexText("Command")}, CommandList(), page);
  std::vector<std::string> channels;
  // Row 16 is channel 16 / 7 + 1 = 3 with event 16 % 7 = 2, PFL on; the last row, 62, is channel
  // 9, Start button.
  for (int r = 0; r < S0_CHANNEL_COUNT * S0_EVENT_COUNT; ++r)
    channels.push_back(std::to_string(r / S0_EVENT_COUNT + 1));
  fCommands->SetRows(channels);
  for (int r = 0; r < fCommands->rowCount(); ++r) {
    auto* event = new QTableWidgetItem(QString::fromStdString(
        Translate(TEnum<TS0ChannelEvent>::ToCaption(static_cast<TS0ChannelEvent>(r % S0_EVENT_COUNT)))));
    // The event caption is a fixed label, since the row number alone decides the event.
    event->setFlags(event->flags() & ~Qt::ItemIsEditable);
    fCommands->setItem(r, 1, event);
  }
  fCommands->setColumnWidth(0, 48);
  fCommands->setColumnWidth(1, 140);
  layout->addWidget(fCommands, 1);
  Pages()->addTab(page, SonifexText("Commands"));
  resize(560, 520);
}

void TSonifexS0RemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<ISonifexS0Remote>(Object());
  if (!remote) return;
  const TSonifexS0RemoteConfigData data = remote->GetConfigData();
  for (int r = 0; r < fCommands->rowCount(); ++r)
    fCommands->SetCommand(r, 2, data.Command(r / S0_EVENT_COUNT + 1, static_cast<TS0ChannelEvent>(r % S0_EVENT_COUNT)));
}

void TSonifexS0RemoteConfigForm::DoSave() {
  inherited::DoSave();
  fCommands->EndEdit();
  auto remote = std::dynamic_pointer_cast<ISonifexS0Remote>(Object());
  if (!remote) return;
  // The record starts empty and is complete only because the rows cover each channel and event.
  TSonifexS0RemoteConfigData data;
  for (int r = 0; r < fCommands->rowCount(); ++r)
    data.Command(r / S0_EVENT_COUNT + 1, static_cast<TS0ChannelEvent>(r % S0_EVENT_COUNT)) = fCommands->Command(r, 2);
  remote->SetConfigData(data);
}

void TSonifexGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TSonifexS0RemoteConfigForm>, 0);
}

}  // namespace skarvel
