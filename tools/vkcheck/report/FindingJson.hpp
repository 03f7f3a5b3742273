#pragma once

// The JSON objects of a finding and of an error entry, as every output of
// ours writes them: the JSON report (docs/formats.md), the server's findings
// and errors (docs/serve.md) and the HTML page's data.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "JsonStream.hpp"
#include "edittimecheck/CheckHelp.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/SourceLocation.hpp"
#include "resultdetail/ResultDetail.hpp"

namespace vkcheck {

/// A finding: the result record a check made, with where its block is.
struct FindingFields {
    const resultdetail::ResultDetail& result;
    std::int32_t checkType;
    const std::string* block;                        // the block's full path; null when it names no block
    std::optional<kxhost::SourceLocation> location;  // where the block's name stands in the model file
    const std::u16string& diagnosticJSON;
    const edittimecheck::CheckHelpPtr& help;

    /// A violation of the walk, its block as the model has it.
    static FindingFields of(const kxhost::Violation& violation, const std::string* blockPath);
};

/// Writes the finding's members, checkId to help, into the object open in
/// `json`: the whole of a violation of the JSON report, the members after
/// its `id` of a finding of the server.
void writeFindingMembers(JsonStream& json, const FindingFields& finding);

/// The "location" member of a finding: {line, column, endLine, endColumn}, or null.
JsonStream::Json locationJson(const std::optional<kxhost::SourceLocation>& location);

/// How an error entry that is about no block writes its `block`.
enum class EmptyBlock {
    EmptyText,  // "", as the JSON report documents it
    Null,       // null, as the server documents it
};

/// An error entry: checkId, subCheckId, block, message.
JsonStream::Json errorEntryJson(const kxhost::CheckFailure& failure, EmptyBlock emptyBlock);

/// The one error entry of a model that could not be read: its checkId,
/// subCheckId and block null, the message naming the file and the place.
JsonStream::Json unreadModelErrorJson(const std::string& message);

/// The finding of a violation in the HTML page's data, with the short keys
/// of HtmlDataKeys.hpp: `model` its model's index, `rule` its rule's in the
/// data's rules, `path` and `subsystem` as the page shows them.
JsonStream::Json htmlFindingJson(const kxhost::Violation& violation, std::size_t model, std::size_t rule,
                                 const std::string& path, const std::string& subsystem);

}  // namespace vkcheck
