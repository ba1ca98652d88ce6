#include "modules/Scripting/MixdownScript.h"

#include <stdexcept>

#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/MixdownInterfaces.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"
#include "platform/script/ScriptSets.h"

namespace skarvel {

using script::TNativeCall;
using script::Value;

namespace {

IMixdownModulePtr MixdownScriptModule(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  auto module = modules ? std::dynamic_pointer_cast<IMixdownModule>(modules->Find(IMixdownModule::IID, false)) : nullptr;
  if (!module) throw script::EScriptException("Exception", "Module not found");
  return module;
}

IPlaylistPtr MixdownScriptItems(const Value& iValue) {
  auto items = std::dynamic_pointer_cast<IPlaylist>(ScriptObjectOf(iValue));
  if (!items) throw script::EScriptException("EAccessViolation", "No playlist given");
  return items;
}

// The record's fields in their declared order.
enum { mofSampleRate, mofEncoderSettings, mofDSPPlugins, mofIncludedRegions, mofCreateCueSheet, mofCueSheetItemTypes, mofCount };

Value MixdownScriptRecord(const TMixdownSettings& iSettings) {
  auto record = std::make_shared<script::AggObj>();
  record->v.resize(mofCount);
  record->v[mofSampleRate] = Value::Int(iSettings.SampleRate);
  record->v[mofEncoderSettings] = ScriptObjectValue(iSettings.EncoderSettings, "IFileEncoderSettings");
  record->v[mofDSPPlugins] = ScriptObjectValue(iSettings.DSPPlugins, "IStreamDSPPluginList");
  record->v[mofIncludedRegions] = script::OrdinalSetValue(iSettings.IncludedRegions);
  record->v[mofCreateCueSheet] = Value::Bool(iSettings.CreateCueSheet);
  record->v[mofCueSheetItemTypes] = script::OrdinalSetValue(iSettings.CueSheetItemTypes.Ordinals());
  Value v;
  v.k = script::VKind::Agg;
  v.p = std::move(record);
  return v;
}

TMixdownSettings MixdownScriptSettings(const Value& iRecord) {
  if (iRecord.k != script::VKind::Agg || !iRecord.p || iRecord.Agg().v.size() != mofCount)
    throw script::EScriptException("Exception", "Invalid mixdown options");
  const auto& f = iRecord.Agg().v;
  TMixdownSettings s;
  s.SampleRate = static_cast<int>(f[mofSampleRate].i);
  s.EncoderSettings = ScriptObjectOf(f[mofEncoderSettings]);
  s.DSPPlugins = ScriptObjectOf(f[mofDSPPlugins]);
  s.IncludedRegions = script::OrdinalSetArg(f[mofIncludedRegions]);
  s.CreateCueSheet = f[mofCreateCueSheet].i != 0;
  s.CueSheetItemTypes = TPlaylistItemTypes::FromOrdinals(script::OrdinalSetArg(f[mofCueSheetItemTypes]));
  return s;
}

}  // namespace

void AddMixdownScriptTypes(script::TScriptImports& iImports) {
  // registered after the encoder settings and the DSP chains the options name
  iImports.AddType("TMixdownOptions",
                   "record SampleRate : integer; EncoderSettings : IFileEncoderSettings; DSPPlugins : "
                   "IStreamDSPPluginList; IncludedRegions : TSetOfByte; CreateCueSheet : boolean; CueSheetItemTypes "
                   ": TPlaylistItemTypes; end");
  iImports.AddInterface("IMixdownModule", "", IMixdownModule::IID.ToString(),
                        {"Procedure MixdownPlaylistInteractive( iPlaylist : IPlaylist)"});
  iImports.BindMethod("IMixdownModule", "MixdownPlaylistInteractive", [](script::TScriptObject& iSelf, TNativeCall& c) {
    auto* holder = dynamic_cast<TScriptInterfaceObject*>(&iSelf);
    auto module = holder ? std::dynamic_pointer_cast<IMixdownModule>(holder->Object()) : nullptr;
    if (!module) throw script::EScriptException("EIntfCastError", "Interface not supported");
    module->MixdownPlaylistInteractive(MixdownScriptItems(c[0]));
  });
}

void AddMixdownScriptFunctions(TSkarvelScript& iScript) {
  IInstanceData& instance = iScript.Instance();
  // Renders without a progress display; the file name as the script gave it.
  auto render = [&instance, &iScript](const Value& iItems, const std::string& iFilename, const TMixdownSettings& iSettings) {
    std::string filename = iScript.ResolvePath(iFilename);
    MixdownScriptModule(instance)->RenderMixdown(MixdownScriptItems(iItems), filename, nullptr, iSettings);
  };
  iScript.AddFunction("function DefaultMixdownOptions: TMixdownOptions;", [&instance](TNativeCall& c) {
    c.Result = MixdownScriptRecord(MixdownScriptModule(instance)->GetDefaultMixdownSettings());
  });
  // The defaults with the output format of arguments 2 to 4 (format, bit rate, stereo mode).
  auto defaultsWithFormat = [&instance](TNativeCall& c, const std::string& iEncoderOptions) {
    auto module = MixdownScriptModule(instance);
    TMixdownSettings settings = module->GetDefaultMixdownSettings();
    settings.EncoderSettings = module->CreateEncoderSettings(
        {static_cast<int>(c.Int(2)), static_cast<int>(c.Int(3)), static_cast<int>(c.Int(4)), iEncoderOptions});
    return settings;
  };
  iScript.AddFunction(
      "procedure MixdownPlaylist(iItems: IPlaylist; iOutputFilename: string; iFileFormat: TEncoderFileFormat; "
      "iBitrate: integer; iStereoMode: TEncoderStereoMode);",
      [defaultsWithFormat, render](TNativeCall& c) { render(c[0], c.Text(1), defaultsWithFormat(c, {})); });
  iScript.AddFunction(
      "procedure MixdownPlaylistEx(iItems: IPlaylist; iOutputFilename: string; iFileFormat: TEncoderFileFormat; "
      "iBitrate: integer; iStereoMode: TEncoderStereoMode; iSampleRate: integer; iEncoderOptions: string; "
      "iIncludedRegions: TSetOfByte);",
      [defaultsWithFormat, render](TNativeCall& c) {
        TMixdownSettings settings = defaultsWithFormat(c, c.Text(6));
        settings.SampleRate = static_cast<int>(c.Int(5));
        settings.IncludedRegions = script::OrdinalSetArg(c[7]);
        render(c[0], c.Text(1), settings);
      });
  iScript.AddFunction(
      "procedure MixdownPlaylistWithOptions(iItems: IPlaylist; iOutputFilename: string; iOptions: TMixdownOptions);",
      [render](TNativeCall& c) { render(c[0], c.Text(1), MixdownScriptSettings(c[2])); });
}

}  // namespace skarvel
