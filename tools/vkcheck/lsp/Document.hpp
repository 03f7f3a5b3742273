#pragma once

// One open model document: the text the client edits, the model held for it
// with its findings, and where the last reading of the text failed. A change
// is read into a new model that is compared with the held one; the
// difference is applied to the held model as edits, so that only the blocks
// and leaves those edits can affect are checked again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TextDocument.hpp"
#include "kxhost/SourceLocation.hpp"
#include "serve/Workspace.hpp"

namespace vkcheck::lsp {

/// Why the text could not be read, and where (the reader's byte, when it names one).
struct ReadFailure {
    std::string message;
    std::size_t offset = 0;
};

class Document {
public:
    Document(std::string uri, std::int64_t version, std::string text)
        : uri_(std::move(uri)), version_(version), text_(std::move(text)) {}

    const std::string& uri() const noexcept { return uri_; }
    std::int64_t version() const noexcept { return version_; }
    TextDocument& text() noexcept { return text_; }
    const TextDocument& text() const noexcept { return text_; }

    /// The text changed to `version`: the next refresh reads it.
    void changed(std::int64_t version) noexcept {
        version_ = version;
        stale_ = true;
    }
    bool stale() const noexcept { return stale_; }

    /// Reads the text and brings the findings up to date.
    void refresh(const serve::Checking& checking);
    /// The blocks the last refresh checked again.
    std::size_t rechecked() const noexcept { return rechecked_; }
    /// Checks every block again (the checks changed).
    void recheckAll(const serve::Checking& checking);

    /// The model of the last text that could be read, with its findings; null before any.
    const serve::Workspace* workspace() const noexcept { return workspace_.get(); }
    /// The index of that text, which the held blocks' name spans point into.
    const kxhost::LineIndex* lineIndex() const noexcept { return index_.get(); }
    /// Why the current text could not be read; nothing when it could.
    const std::optional<ReadFailure>& failure() const noexcept { return failure_; }

private:
    std::unique_ptr<kxhost::Model> read();

    std::string uri_;
    std::int64_t version_;
    TextDocument text_;
    bool stale_ = true;
    std::size_t rechecked_ = 0;
    std::unique_ptr<serve::Workspace> workspace_;
    std::unique_ptr<const kxhost::LineIndex> index_;
    std::optional<ReadFailure> failure_;
};

}  // namespace vkcheck::lsp
