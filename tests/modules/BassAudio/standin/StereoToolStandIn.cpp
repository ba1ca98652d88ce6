// A stand-in for the outside sound processor's library, built by the tests.
// Processing multiplies by a gain that the presets set; the FM composite
// output is the block's samples times the gain, one composite sample per
// sample of the block. What the host asked for is kept for the tests, which
// read it through the "standin_" entry points. Built three ways: whole,
// without the built-in presets, and bare (making and deleting instances only).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

struct StandIn {
  float Gain = 1.0f;
  bool Throws = false;
  bool Crashes = false;
};

// A real crash inside the library's code, as a faulty processor has one.
void CrashHere() {
  volatile float* volatile nowhere = nullptr;  // read at run time: no null the compiler can see
  *nowhere = 1.0f;
}

struct Record {
  int Instances = 0;
  int PresetLoads = 0;
  int LastSettings = -1;
  std::string LastFile;
  int LastBuiltIn = -1;
  int FMChannels = 1;
  bool GUIMade = false;
};
Record gRecord;

}  // namespace

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

STANDIN_EXPORT void* stereoTool_Create() {
  ++gRecord.Instances;
  return new StandIn;
}

STANDIN_EXPORT void stereoTool_Delete(void* iHandle) {
  --gRecord.Instances;
  delete static_cast<StandIn*>(iHandle);
}

#ifndef STANDIN_BARE
STANDIN_EXPORT void stereoTool_Process(void* iHandle, float* ioSamples, int32_t iFrames, int32_t iChannels, int32_t) {
  const auto& self = *static_cast<StandIn*>(iHandle);
  if (self.Crashes) CrashHere();
  if (self.Throws) throw std::runtime_error("stand-in failure");
  for (int32_t i = 0; i < iFrames * iChannels; ++i) ioSamples[i] *= self.Gain;
}

STANDIN_EXPORT void stereoTool_ProcessFM(void* iHandle, float* ioSamples, float* oComposite, int32_t iFrames,
                                         int32_t iChannels, int32_t, int32_t* oChannels, int32_t* ioFrames) {
  const auto& self = *static_cast<StandIn*>(iHandle);
  if (self.Crashes) CrashHere();
  const float gain = self.Gain;
  for (int32_t i = 0; i < iFrames * iChannels; ++i) oComposite[i] = ioSamples[i] * gain;
  *oChannels = gRecord.FMChannels;
  *ioFrames = iFrames * iChannels;
}

// Settings file: its first line is the gain; "nan" makes a processor that
// gives no numbers, "throw" one that throws, "crash" one that crashes while
// processing, "crash at load" one that crashes here.
STANDIN_EXPORT bool stereoTool_LoadPreset(void* iHandle, const char* iFilename, int32_t iSettings) {
  ++gRecord.PresetLoads;
  gRecord.LastFile = iFilename;
  gRecord.LastSettings = iSettings;
  FILE* file = std::fopen(iFilename, "r");
  if (!file) return false;
  char text[64] = {};
  const bool read = std::fgets(text, sizeof text, file) != nullptr;
  std::fclose(file);
  if (!read) return false;
  auto& self = *static_cast<StandIn*>(iHandle);
  if (std::strncmp(text, "crash at load", 13) == 0) CrashHere();
  self.Crashes = std::strncmp(text, "crash", 5) == 0;
  self.Throws = std::strncmp(text, "throw", 5) == 0;
  self.Gain = std::strncmp(text, "nan", 3) == 0 ? NAN : std::strtof(text, nullptr);
  return true;
}

#endif

#if !defined(STANDIN_WITHOUT_BUILTIN_PRESETS) && !defined(STANDIN_BARE)
// Preset i halves i times.
STANDIN_EXPORT bool stereoTool_SetBuiltInPreset(void* iHandle, int32_t iIndex) {
  ++gRecord.PresetLoads;
  gRecord.LastBuiltIn = iIndex;
  if (iIndex < 0 || iIndex > 2) return false;
  static_cast<StandIn*>(iHandle)->Gain = std::ldexp(1.0f, -iIndex);
  return true;
}

STANDIN_EXPORT bool stereoTool_GetBuiltInPresetName(void*, int32_t iIndex, int32_t* oIndent, uint8_t* oFlag,
                                                    char* oName) {
  static const char* const kNames[] = {"Unity", "Half", "Quarter"};
  if (iIndex < 0 || iIndex > 2) return false;
  *oIndent = iIndex == 0 ? 0 : 1;
  *oFlag = 0;
  std::snprintf(oName, 1024, "%s", kNames[iIndex]);
  return true;
}
#endif

#ifndef STANDIN_BARE
STANDIN_EXPORT void* stereoTool_GUI_Create(void* iHandle) {
  gRecord.GUIMade = true;
  return iHandle;
}
STANDIN_EXPORT void stereoTool_GUI_Delete(void*) { gRecord.GUIMade = false; }
STANDIN_EXPORT int32_t stereoTool_GetLatency(void*) { return 0; }
#endif

// For the tests.
STANDIN_EXPORT int standin_Instances() { return gRecord.Instances; }
STANDIN_EXPORT int standin_PresetLoads() { return gRecord.PresetLoads; }
STANDIN_EXPORT int standin_LastSettings() { return gRecord.LastSettings; }
STANDIN_EXPORT const char* standin_LastFile() { return gRecord.LastFile.c_str(); }
STANDIN_EXPORT int standin_LastBuiltIn() { return gRecord.LastBuiltIn; }
STANDIN_EXPORT void standin_SetFMChannels(int iChannels) { gRecord.FMChannels = iChannels; }
STANDIN_EXPORT bool standin_GUIMade() { return gRecord.GUIMade; }
