/*
 * Defines both destructors out of line, once for the whole program.
 */
#include "zenobj/Shareable.hpp"

namespace zenobj::factory::full {
Wrappable::~Wrappable() = default;
Shareable::~Shareable() = default;
}  // namespace zenobj::factory::full
