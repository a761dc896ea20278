#include "media_foundation/mf_transform.h"

#include "runtime_state.h"

namespace media_foundation {

HRESULT MediaType::GetUINT32(Attribute key, uint32_t* value) const {
  auto it = numbers_.find(key);
  if (it == numbers_.end()) return kAttributeNotFound;
  *value = it->second;
  return kOk;
}

HRESULT MediaType::GetGUID(Attribute key, Guid* value) const {
  auto it = guids_.find(key);
  if (it == guids_.end()) return kAttributeNotFound;
  *value = it->second;
  return kOk;
}

bool MediaType::HasItem(Attribute key) const {
  return numbers_.count(key) || guids_.count(key) || blobs_.count(key);
}

HRESULT MediaType::GetBlob(Attribute key, std::vector<uint8_t>* value) const {
  auto it = blobs_.find(key);
  if (it == blobs_.end()) return kAttributeNotFound;
  *value = it->second;
  return kOk;
}

HRESULT EnumAacTransforms(bool decoder, std::vector<TransformActivate>* out) {
  const RuntimeState& state = Runtime();
  *out = decoder ? state.decoders : state.encoders;
  return kOk;
}

HRESULT CreateMediaType(MediaTypePtr* type) {
  *type = std::make_shared<MediaType>();
  return kOk;
}

void InstallRuntimeForTesting(HRESULT startup, std::vector<TransformActivate> decoders,
                              std::vector<TransformActivate> encoders) {
  RuntimeState& state = Runtime();
  state.installed = true;
  state.startup = startup;
  state.decoders = std::move(decoders);
  state.encoders = std::move(encoders);
}

}  // namespace media_foundation
