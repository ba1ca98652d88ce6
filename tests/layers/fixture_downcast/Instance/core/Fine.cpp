// Through the door: accepted.
namespace skarvel {

void GoOnAir(IInstanceData& iInstance) {
  if (auto onAir = iInstance.GetService<IInstanceOnAir>()) onAir->SetOnAir(true);
}

}  // namespace skarvel
