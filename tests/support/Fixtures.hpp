#pragma once

// The files below tests/fixtures.

#include <string>

namespace kxtest {

/// fixture("host", "model.json"): tests/fixtures/host/model.json.
inline std::string fixture(const std::string& folder, const std::string& name) {
    return std::string(KX_FIXTURES_DIR) + "/" + folder + "/" + name;
}

}  // namespace kxtest
