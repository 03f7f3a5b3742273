#pragma once

// Helpers shared by the loaders of the runtime; not part of the interface.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kxhost::detail {

/// The whole content of a file; a HostError naming the file when it cannot be read.
std::string readFile(const std::string& path);

/// "<source>: JSON parse error at line L, column C (byte B): what went wrong",
/// from the message and byte position of a nlohmann parse error.
std::string jsonParseErrorMessage(const std::string& source, std::size_t byte, const std::string& what);

/// Replaces what is not valid UTF-8 so that a message can go into JSON.
std::string sanitizeUtf8(std::string_view text);

/// One step of a member path: ".key" for plain keys, "[\"key\"]" otherwise.
void appendKey(std::string& path, std::string_view key);

/// The process-wide instance of a service that tests may replace. Never
/// destroyed, so objects from an unloaded bundle are not touched at exit.
template <class Service>
class ReplaceableInstance {
public:
    static Service& get() { return *slot(); }
    /// Puts `service` in place (a fresh default one for null); returns the one it replaces.
    static std::shared_ptr<Service> replace(std::shared_ptr<Service> service) {
        if (!service) service = std::make_shared<Service>();
        std::shared_ptr<Service> previous = std::move(slot());
        slot() = std::move(service);
        return previous;
    }

private:
    static std::shared_ptr<Service>& slot() {
        static auto* instance = new std::shared_ptr<Service>(std::make_shared<Service>());
        return *instance;
    }
};

/// A decimal 32-bit integer, the whole text and nothing else.
bool parseInt32(std::string_view text, std::int32_t& value);

}  // namespace kxhost::detail
