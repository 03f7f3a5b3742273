/*
 * Keeps a document's held model in step with its text. refresh parses the text into a second model
 * and tries to turn the difference into edits of the held one, which keeps the findings those
 * edits do not touch; where that fails, the new model takes the held one's place and everything is
 * checked. The workspace and the line index are replaced so that they describe the same text.
 */
#include "Document.hpp"

#include <regex>
#include <utility>

#include "ModelDiff.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/ModelComparison.hpp"

namespace vkcheck::lsp {

namespace {

/// The byte a reader's message names ("… (byte 34): …"), from 1; 0 when none.
std::size_t byteOf(const std::string& message) {
    static const std::regex kByte(R"(\(byte ([0-9]{1,12})\))");
    std::smatch match;
    // "(byte 34)" gives 34, which read() turns into offset 33. At most twelve digits are matched,
    // so stoull cannot overflow.
    return std::regex_search(message, match, kByte) ? std::stoull(match[1].str()) : 0;
}

}  // namespace

std::unique_ptr<kxhost::Model> Document::read() {
    try {
        auto model = kxhost::parseModel(text_.text(), uri_);
        failure_.reset();
        return model;
    } catch (const kxhost::HostError& error) {
        const std::size_t byte = byteOf(error.what());
        failure_ = ReadFailure{error.what(), byte ? byte - 1 : 0};
        return nullptr;
    }
}

void Document::refresh(const serve::Checking& checking) {
    stale_ = false;
    rechecked_ = 0;
    std::unique_ptr<kxhost::Model> parsed = read();
    if (!parsed) return;  // the last findings stay until the text can be read again
    auto index = std::make_unique<const kxhost::LineIndex>(text_.text());
    if (workspace_) {
        if (const std::optional<Json> edits = editsBetween(workspace_->model(), *parsed)) {
            try {
                Json results;
                const serve::FindingsChange change = workspace_->edit(serve::Params(*edits, {}, "edits"), checking, results);
                // The held blocks take over the name spans of the new text, and only then may the
                // new index be installed. If they cannot, control falls through to the full
                // rebuild, for which `parsed` is still intact.
                if (kxhost::adoptNameSpans(workspace_->model(), *parsed)) {
                    index_ = std::move(index);
                    rechecked_ = change.rechecked;
                    return;
                }
            } catch (const serve::RpcError&) {
                // An edit the held model refuses: the document is read anew below.
            }
        }
    }
    workspace_ = std::make_unique<serve::Workspace>(uri_, std::move(parsed));
    index_ = std::move(index);
    rechecked_ = workspace_->checkAll(checking).rechecked;
}

void Document::recheckAll(const serve::Checking& checking) {
    if (workspace_) workspace_->checkAll(checking);
}

}  // namespace vkcheck::lsp
