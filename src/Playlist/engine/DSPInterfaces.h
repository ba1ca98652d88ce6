#pragma once
// DSP plug-ins and their chains: what scripts, the configuration forms and
// the owners of chains (devices, mixdown, encoders, file processing) see.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/core/Variant.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/ConfigObjectList.h"
#include "Classes/objects/ConfigObject.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

class IFileData;
using IFileDataPtr = std::shared_ptr<IFileData>;

enum TDSPPluginCapability { pcHandleFile, pcHandleStream, pcNeedsPreprocessing };
SKARVEL_DESCRIBE_ENUM(TDSPPluginCapability, "pc", (pcHandleFile), (pcHandleStream), (pcNeedsPreprocessing))
using TDSPPluginCapabilities = TSet<TDSPPluginCapability>;

class IDSPPlugin : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{61AE549A-D376-492C-9358-EB4915457E1A}"_guid;
  virtual TDSPPluginCapabilities GetCapabilities() = 0;
  // Processes iChannel at iPriority in its DSP chain; channel 0 detaches.
  virtual void Attach(uint32_t iChannel, int32_t iPriority) = 0;
  virtual void Detach() = 0;
  // A new meter before or after the plug-in; nullptr while detached.
  virtual ILevelInfoPtr GetLevelBefore() = 0;
  virtual ILevelInfoPtr GetLevelAfter() = 0;
};
using IDSPPluginPtr = std::shared_ptr<IDSPPlugin>;

// Usable on live streams: devices, mixdown, encoders.
class IStreamDSPPlugin : public virtual IDSPPlugin {
public:
  static constexpr TGUID IID = "{0E16B70C-6785-4B97-A9D8-65B61E2479EE}"_guid;
};
using IStreamDSPPluginPtr = std::shared_ptr<IStreamDSPPlugin>;

// Usable in file processing; a plug-in that needs preprocessing sees the
// whole decoding channel once before it processes it.
class IFileDSPPlugin : public virtual IDSPPlugin {
public:
  static constexpr TGUID IID = "{886CA590-A64E-4290-B90A-064D97B380D7}"_guid;
  virtual void Preprocess(uint32_t iChannel, const IProgressIndicatorPtr& iPIndicator) = 0;
};
using IFileDSPPluginPtr = std::shared_ptr<IFileDSPPlugin>;

enum TDSPParameterType { ptLinear, ptDB, ptDBAsLinear, ptLUFS, ptBool };
SKARVEL_DESCRIBE_ENUM(TDSPParameterType, "pt", (ptLinear), (ptDB), (ptDBAsLinear), (ptLUFS), (ptBool))

struct TDSPParameter {
  std::string Name;         // configuration key
  std::string Description;  // caption
  TDSPParameterType ParamType = ptLinear;
  TVariant MinValue;
  TVariant MaxValue;
  TVariant DefaultValue;
};
using TDSPParameterList = std::vector<TDSPParameter>;
using TDSPParameterValues = std::vector<TVariant>;

class IParameterizedDSPPlugin : public virtual IDSPPlugin {
public:
  static constexpr TGUID IID = "{60AB62B7-CB5C-4C3C-92B7-F5DA2F5C4EB4}"_guid;
  virtual TDSPParameterList GetParameterList() = 0;
  // ERangeError for an index outside the list.
  virtual TVariant GetParameter(int iIndex) = 0;
  virtual void SetParameter(int iIndex, const TVariant& iValue) = 0;
  virtual TDSPParameterValues GetAllParameters() = 0;
  // ERangeError when iValues holds fewer values than there are parameters.
  virtual void SetAllParameters(const TDSPParameterValues& iValues) = 0;
};
using IParameterizedDSPPluginPtr = std::shared_ptr<IParameterizedDSPPlugin>;

// A parameterized plug-in realised by one effect of the audio library.
class IBassFXDSPPlugin : public virtual IParameterizedDSPPlugin {
public:
  static constexpr TGUID IID = "{738C43FE-7E16-4BC1-B382-474FBF6C8252}"_guid;
};

constexpr int DOWNMIX_CHANNELS = 30;
// [output][input], 0-based: the input is mixed into the output.
using TDownmixMatrix = std::array<std::array<bool, DOWNMIX_CHANNELS>, DOWNMIX_CHANNELS>;

class ICustomDownmixDSPPlugin : public virtual IInterface {
public:
  static constexpr TGUID IID = "{C30C23AA-0D83-4EDB-9079-273DE7FC8D2E}"_guid;
  virtual TDownmixMatrix GetMatrix() = 0;
  virtual void SetMatrix(const TDownmixMatrix& iMatrix) = 0;
};
using ICustomDownmixDSPPluginPtr = std::shared_ptr<ICustomDownmixDSPPlugin>;

// An ordered chain: entry i runs at DSP priority -3 * i, the chain's own
// meters at 1 and -999.
class IDSPPluginList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{1018B2F3-AE6E-42E5-9A69-F7EAD1BC3D02}"_guid;
  virtual void Attach(uint32_t iChannel) = 0;
  virtual void Detach() = 0;
  virtual ILevelInfoPtr GetLevelBefore() = 0;
  virtual ILevelInfoPtr GetLevelAfter() = 0;
  // EArgumentOutOfRange outside the list.
  virtual IDSPPluginPtr GetItem(int iIndex) = 0;
};
using IDSPPluginListPtr = std::shared_ptr<IDSPPluginList>;

class IStreamDSPPluginList : public virtual IDSPPluginList {
public:
  static constexpr TGUID IID = "{AC738AB6-9163-4BAA-80B9-E9D30E13CDFA}"_guid;
  virtual IStreamDSPPluginPtr GetStreamItem(int iIndex) = 0;
};
using IStreamDSPPluginListPtr = std::shared_ptr<IStreamDSPPluginList>;

class IFileDSPPluginList : public virtual IDSPPluginList {
public:
  static constexpr TGUID IID = "{FB3DD91F-07B0-461F-BAB1-18AD39F89E8F}"_guid;
  virtual IFileDSPPluginPtr GetFileItem(int iIndex) = 0;
  // The file run through every enabled plug-in, as 32-bit float WAVE data;
  // iFile itself when none is enabled.
  virtual IFileDataPtr ProcessFile(const IFileDataPtr& iFile, const IProgressIndicatorPtr& iPIndicator) = 0;
};
using IFileDSPPluginListPtr = std::shared_ptr<IFileDSPPluginList>;

}  // namespace skarvel
