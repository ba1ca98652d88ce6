#pragma once
// A module's start that asks for the class: refused. The interface and the
// door are accepted, and so is this comment's mention of TInstanceData.
namespace skarvel {

class IInstanceData;
typedef TInstanceData TSampleInstance;
void StartSample(IInstanceData& iInstance);  // not TInstanceData&: accepted
void StopSample(IInstanceData& iInstance);

}  // namespace skarvel
