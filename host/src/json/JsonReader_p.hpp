#pragma once

// What the runtime's JSON readers (model, configuration, catalogs) share:
// member paths, messages that name the source and the place, and where in
// the text a syntax error stands.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kxframework/JsonCursor.hpp"

namespace kxhost::detail {

// Member paths as every reader of ours writes them.
using kxframework::appendIndex;
using kxframework::appendKey;
using kxframework::elementPath;
using kxframework::memberPath;

/// The source a reader names in its errors and the message ID of its HostErrors.
class JsonSource {
public:
    JsonSource(std::string name, std::string messageId) : name_(std::move(name)), messageId_(std::move(messageId)) {}

    const std::string& name() const noexcept { return name_; }
    const std::string& messageId() const noexcept { return messageId_; }

    /// "<source>: <where>: <what>", or "<source>: <what>" at the top level; valid UTF-8.
    std::string message(std::string_view where, std::string_view what) const;
    /// The same for a value of the wrong kind: "… expected <wanted>".
    std::string typeMessage(std::string_view where, std::string_view wanted) const;
    /// "<source>: JSON parse error at line L, column C (byte B): <what went wrong>",
    /// line and column counted in `text` up to the parser's byte position;
    /// `parserText` is the what() of the parser's exception.
    std::string parseErrorMessage(std::string_view text, std::size_t byte, std::string_view parserText) const;

    [[noreturn]] void fail(std::string_view where, std::string_view what) const;
    [[noreturn]] void failType(std::string_view where, std::string_view wanted) const;

private:
    std::string name_;
    std::string messageId_;
};

/// A tree reader's failures as HostErrors of its source, worded "<where>: expected a text".
class SourceFailure : public kxframework::JsonWording {
public:
    explicit SourceFailure(const JsonSource& source) : source_(&source) {}
    [[noreturn]] void fail(const std::string& path, std::string_view problem) const { source_->fail(path, problem); }

private:
    const JsonSource* source_;
};

/// A decimal 32-bit integer, the whole text and nothing else (numeric keys).
bool parseInt32(std::string_view text, std::int32_t& value);

}  // namespace kxhost::detail
