/*
 * Tests a block for its default name; a null block gives false.
 */
#include "edittimecheck/CheckUtilities.hpp"

namespace edittimecheck {

bool CheckUtilities::isDefaultBlockName(const VKBlock* block) const { return block && block->hasDefaultName(); }

}  // namespace edittimecheck
