#include "engine/assets/PackageImpl.h"

#include "engine/assets/PackageContext.h"

namespace engine::assets::detail {

PackageImpl::PackageImpl(std::string name, PackageContext& context)
    : _name(std::move(name)), _context(&context), _reader(context, _locator, _name) {}

PackageImpl::~PackageImpl() {
    for (auto& [key, entry] : _entries) entry->in_table = false;
}

} // namespace engine::assets::detail
