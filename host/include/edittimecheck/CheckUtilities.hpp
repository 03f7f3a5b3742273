#pragma once

#include "hostapi/Export.hpp"
#include "vkobject/VKBlock.hpp"

namespace edittimecheck {

class KXHOST_API CheckUtilities {
public:
    /// Whether the block still has the name the host gave it on creation.
    bool isDefaultBlockName(const VKBlock* block) const;
};

}  // namespace edittimecheck
