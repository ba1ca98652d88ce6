// The composition root makes the instance and hands out its doors: accepted.
namespace skarvel {

std::shared_ptr<IInstanceData> MakeInstance(const TInstanceSettings& iSettings) {
  auto instance = std::make_shared<TInstanceData>(iSettings);
  using D = TInstanceData;
  return std::static_pointer_cast<IInstanceData>(std::shared_ptr<D>(instance));
}

}  // namespace skarvel
