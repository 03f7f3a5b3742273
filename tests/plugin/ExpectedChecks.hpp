#pragma once

#include <string>
#include <vector>

namespace kxtest {

/// The check IDs the plug-in registers, in registration order: one line per
/// row of the registration table.
inline const std::vector<std::string> kRegisteredCheckIds = {
    "morvane.orvik.jc_0243",
    "morvane.orvik.jc_0244",
    "morvane.orvik.jc_0247",
    "morvane.plenar.jc_0081",
    "morvane.plenar.db_0142",
    "morvane.orvik.jc_0201",
    "morvane.orvik.jc_0211",
    "morvane.orvik.jc_0231",
    "morvane.plenar.hd_0001",
    "morvane.orvik.jc_0610",
    "morvane.orvik.jc_0630",
    "morvane.plenar.jc_0141",
};

}  // namespace kxtest
