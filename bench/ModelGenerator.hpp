#pragma once

// Writes synthetic models in the model file format through the runtime's
// model writer: a deterministic mix of every block kind the checks examine,
// good and bad names, nested subsystems, composite ports and graphical
// records.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace kxbench {

struct ModelShape {
    std::size_t blocks = 1000;   // blocks at every depth
    std::uint64_t seed = 1;
    std::string name = "generated";
    int maxDepth = 5;            // subsystems nest at most this deep
};

/// Writes the model and returns the number of blocks written (== shape.blocks).
std::size_t writeModel(std::ostream& out, const ModelShape& shape);

}  // namespace kxbench
