#pragma once

// A server in the test process with the built bundle and the shipped
// catalogs, configuration and root, and what it sent back.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "serve/Server.hpp"

namespace kxtest {

using Json = nlohmann::ordered_json;

inline vkcheck::serve::ServerDefaults shippedDefaults() {
    return vkcheck::serve::ServerDefaults::shipped(KX_RESOURCES_DIR, KXTEST_PLUGIN);
}

/// Drives a server with requests and keeps its answers and notifications apart.
class ServeClient {
public:
    explicit ServeClient(vkcheck::serve::ServerDefaults defaults = shippedDefaults())
        : server_(std::move(defaults), [this](const std::string& message) { sent_.push_back(Json::parse(message)); }) {}

    /// Sends one request; answers its response (result or error object). Notifications it caused are in notes().
    Json request(const std::string& method, Json params = Json::object()) {
        const int id = nextId_++;
        notes_.clear();
        sent_.clear();
        server_.handleMessage(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}.dump());
        Json response;
        for (Json& message : sent_) {
            if (message.contains("id") && message["id"] == id) response = std::move(message);
            else notes_.push_back(std::move(message));
        }
        EXPECT_FALSE(response.is_null()) << "no answer to " << method;
        return response;
    }

    /// The result; fails the test on an error answer.
    Json result(const std::string& method, Json params = Json::object()) {
        Json response = request(method, std::move(params));
        EXPECT_TRUE(response.contains("result")) << method << ": " << response.dump();
        return response.contains("result") ? response["result"] : Json();
    }

    /// Raw bytes of the framed stream.
    std::vector<Json> bytes(const std::string& data) {
        sent_.clear();
        server_.handleBytes(data);
        return std::move(sent_);
    }

    const std::vector<Json>& notes() const { return notes_; }
    vkcheck::serve::Server& server() { return server_; }

private:
    vkcheck::serve::Server server_;
    std::vector<Json> sent_;
    std::vector<Json> notes_;
    int nextId_ = 1;
};

}  // namespace kxtest
