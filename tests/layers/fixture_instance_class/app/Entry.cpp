// A program's entry keeps the instance it made: accepted.
namespace skarvel {

void RunEntry(std::shared_ptr<TInstanceData> iInstance) { iInstance->Initialize(); }

}  // namespace skarvel
