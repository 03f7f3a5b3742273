/*
 * Builds byte strings for requests that a JSON-RPC server has to refuse, and pairs them with the
 * answer it should give. Small text helpers assemble a body from a method, its parameters and
 * repeated nesting, and framing puts a byte count in front. Some entries skip the framing helper,
 * because their fault lies in the header or the bytes outside a frame. The table is built anew on
 * each call, since one entry depends on the server's request limit.
 */
#pragma once

// Frames a client may send by mistake or in malice, each with the error
// answer it must get; after any of them the server must answer the next
// request as usual.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kxtest {

// The count is body.size(), so it is in bytes, not characters, and it always matches the body.
// Entries that need a wrong or missing count write their header by hand.
inline std::string framed(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// With zero levels this gives just `inner`. An empty `close` turns nesting into plain repetition.
inline std::string nested(const std::string& open, const std::string& close, std::size_t levels,
                          const std::string& inner) {
    std::string text;
    text.reserve((open.size() + close.size()) * levels + inner.size());
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
}

// `params` goes in as raw JSON and `method` without escaping, so the caller must pass text that is
// already valid in those places.
inline std::string requestText(int id, const std::string& method, const std::string& params) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","params":)" + params + "}";
}

// One refused input and the answer expected for it; `what` labels the case.
struct HostileFrame {
    std::string what;
    std::string bytes;
    int code;  // of the error answer
    // Null where the answer cannot carry the request's ID, as with a broken header or an ID that
    // is itself too deep.
    nlohmann::ordered_json id;
    std::string message;  // a part of the error message
};

/// For a server whose request limit is `maxRequestBytes`, with a model "m1" open.
inline std::vector<HostileFrame> hostileFrames(std::size_t maxRequestBytes) {
    // 200,000 times `{},` and a last `{}` make 200,001 empty objects in about 600 KB of text:
    // shallow, but costly once each object becomes a tree node.
    const std::string wide = "[" + nested("{},", "", 200000, "{}") + "]";
    // One repeated opening can add two levels: `{"blocks":[` opens an object and an array, so
    // 33,250 repeats nest 66,500 deep, far over 4096.
    return {
        {"deep params", framed(requestText(7, "model/findings", nested("{\"x\":", "}", 105000, "1"))), -32600, 7,
         "model/findings: the request nests deeper than 4096 levels"},
        {"deep id",
         framed(R"({"jsonrpc":"2.0","method":"model/findings","id":)" + nested("[", "]", 105000, "") + "}"), -32600,
         nullptr, "nests deeper than 4096"},
        {"deep inline model",
         framed(requestText(8, "model/open", R"({"model":{"name":"d","blocks":[)" + nested(R"({"blocks":[)", "]}", 33250, "") + "]}}")),
         -32600, 8, "nests deeper"},
        {"deep inline configuration",
         framed(requestText(9, "configuration/set", R"({"configuration":)" + nested("{\"a\":", "}", 66500, "1") + "}")),
         -32600, 9, "nests deeper"},
        {"deep added block",
         framed(requestText(10, "model/edit",
                            R"({"model":"m1","edits":[{"op":"add","parent":null,"block":)" +
                                nested(R"({"name":"x","blocks":[)", "]}", 33250, "") + "}]}")),
         -32600, 10, "nests deeper"},
        {"a tree far larger than its body", framed(requestText(11, "model/findings", R"({"x":)" + wide + "}")), -32600,
         11, "as a tree"},
        {"huge declared length", "Content-Length: 99999999999\r\n\r\n", -32700, nullptr, "over the limit"},
        {"body over the limit",
         "Content-Length: " + std::to_string(maxRequestBytes + 1) + "\r\n\r\n" + std::string(maxRequestBytes + 1, '['),
         -32700, nullptr, "over the limit of " + std::to_string(maxRequestBytes) + " bytes"},
        {"Content-Length: abc", "Content-Length: abc\r\n\r\n" + requestText(12, "model/findings", R"({"model":"m1"})"),
         -32700, nullptr, "not a decimal byte count"},
        {"two lengths", "Content-Length: 5\r\nContent-Length: 5\r\n\r\n{\"a\":", -32700, nullptr, "twice"},
        {"garbage between frames", "\x01\xff garbage", -32700, nullptr, "no Content-Length"},
        {"not JSON", framed("{\"jsonrpc\":\"2.0\",\"id\":13,"), -32700, nullptr, "not JSON"},
        {"LF-only header lines", "Content-Length: 46\n\n" R"({"jsonrpc":"2.0","id":14,"method":"shutdowns"})",
         -32601, 14, "no such method"},
    };
}

}  // namespace kxtest
