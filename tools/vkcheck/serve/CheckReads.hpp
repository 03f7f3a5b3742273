#pragma once

// What each registered check reads of the block it is handed, as
// docs/serve.md lists it. The server re-checks a block with a leaf only when
// an edit changed something that leaf's check reads; a test holds the checks
// to this table and the table to the document.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kxhost/BlockQueryProbe.hpp"

namespace vkcheck::serve {

using QueryMask = std::uint32_t;

constexpr QueryMask maskOf(kxhost::BlockQuery query) { return QueryMask{1} << static_cast<unsigned>(query); }
constexpr QueryMask kEveryQuery = (QueryMask{1} << kxhost::kBlockQueryCount) - 1;

struct CheckReads {
    std::string_view checkId;
    QueryMask reads;  // of the block handed to the check, by checkBlock, getDiagnosticJSON and getHelp
};

/// One row per registered check.
const std::vector<CheckReads>& checkReadsTable();

/// The row's reads; a check the table does not know is taken to read everything.
QueryMask readsOfCheck(const std::string& checkId);

/// Every check also reads the full path when its configuration excludes
/// paths from its scope (the scope test compares them).
constexpr QueryMask kScopeReads = maskOf(kxhost::BlockQuery::FullPath);

/// "name, type, textParams" for a mask, in query order.
std::string describeMask(QueryMask mask);

}  // namespace vkcheck::serve
