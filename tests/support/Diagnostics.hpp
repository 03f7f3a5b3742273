#pragma once

// Texts the runtime hands back, read again by tests: diagnostics as JSON,
// catalog texts by message ID, the messages of host errors.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "i18n/MessageCatalog.hpp"
#include "kxhost/HostError.hpp"
#include "text/Text.hpp"

namespace kxtest {

inline std::string narrow(const std::u16string& text) { return fl::i18n::to_string(text); }

inline nlohmann::json parseDiagnostic(const std::u16string& text) { return nlohmann::json::parse(narrow(text)); }

/// The message of the HostError that `fn` throws ("" when it throws none).
template <class Fn>
std::string hostErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const kxhost::HostError& e) {
        return e.what();
    }
    return "";
}

}  // namespace kxtest
