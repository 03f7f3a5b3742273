/*
 * Keeps, for each listed check id, a bit mask of the block queries that check makes, and answers
 * lookups on it. Bit i stands for the BlockQuery enumerator of value i, so masks join with | and
 * are tested with &. CheckStartup adds scope bits to such masks; describeMask turns one back into
 * names.
 */
#include "CheckReads.hpp"

namespace vkcheck::serve {

namespace {

using Q = kxhost::BlockQuery;

// Enumerators of values 0 and 2 give 1 | 4 = 5; naming a query twice changes nothing.
constexpr QueryMask reads(std::initializer_list<Q> queries) {
    QueryMask mask = 0;
    for (const Q query : queries) mask |= maskOf(query);
    return mask;
}

// Keep in step with docs/serve.md, "What each check reads": a test compares them.
const std::vector<CheckReads> kTable = {
    {"morvane.orvik.jc_0243", reads({Q::Handle, Q::Type, Q::Name})},
    {"morvane.orvik.jc_0244", reads({Q::Handle, Q::Type, Q::Name})},
    {"morvane.orvik.jc_0247", reads({Q::Handle, Q::Type, Q::Name})},
    {"morvane.plenar.jc_0081", reads({Q::Handle, Q::Type, Q::IntParam, Q::FullPath})},
    {"morvane.plenar.db_0142", reads({Q::Handle, Q::Graphics, Q::Orientation, Q::FullPath})},
    {"morvane.orvik.jc_0201", reads({Q::Handle, Q::DefaultName, Q::Flags, Q::Name})},
    {"morvane.orvik.jc_0211", reads({Q::Handle, Q::DefaultName, Q::Type, Q::Name, Q::Port})},
    {"morvane.orvik.jc_0231", reads({Q::Handle, Q::DefaultName, Q::Type, Q::Name, Q::InsideChart})},
    {"morvane.plenar.hd_0001", reads({Q::Handle, Q::Type, Q::Graphics})},
    {"morvane.orvik.jc_0610", reads({Q::Handle, Q::Type, Q::TextParam, Q::FullPath})},
    {"morvane.orvik.jc_0630", reads({Q::Handle, Q::Type, Q::TextParam, Q::Entry, Q::FullPath})},
    {"morvane.plenar.jc_0141", reads({Q::Handle, Q::Type, Q::CompiledTypes, Q::TextParam, Q::FullPath})},
};

}  // namespace

const std::vector<CheckReads>& checkReadsTable() { return kTable; }

QueryMask readsOfCheck(const std::string& checkId) {
    for (const CheckReads& row : kTable)
        if (row.checkId == checkId) return row.reads;
    // Reading too much only costs a needless re-check; reading too little would leave an outdated
    // result standing after an edit.
    return kEveryQuery;
}

std::string describeMask(QueryMask mask) {
    std::string text;
    // Bits at or above kBlockQueryCount are ignored, and an empty mask gives an empty text.
    for (unsigned i = 0; i < kxhost::kBlockQueryCount; ++i) {
        if (!(mask & (QueryMask{1} << i))) continue;
        if (!text.empty()) text += ", ";
        text += kxhost::blockQueryName(static_cast<kxhost::BlockQuery>(i));
    }
    return text;
}

}  // namespace vkcheck::serve
