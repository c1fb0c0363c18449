#pragma once
// Turns the bytes of a content file into a loaded object of the wanted type.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Result.h"

namespace engine::assets {

// Declared for game code in AssetSystem.h too; here so that the decoders need
// nothing of the manager.
void RegisterAssetDecoders();

} // namespace engine::assets

namespace engine::assets::detail {

// `type` is the manifest's asset type, `name` the object's name, `label` what
// errors call the asset. Never a null object on success.
engine::core::Result<std::shared_ptr<engine::core::Object>> DecodeAsset(const std::string& type,
                                                                        const std::string& extension,
                                                                        const std::string& name,
                                                                        const std::vector<uint8_t>& bytes,
                                                                        const std::type_info& want,
                                                                        const std::string& label);

// Whether an asset of manifest type `type` can load as `want`.
bool TypeCompatible(std::string_view type, const std::type_info& want);
std::string TypeLabel(const std::type_info& want);

} // namespace engine::assets::detail
