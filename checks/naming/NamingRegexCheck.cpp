#include "checks/naming/NamingRegexCheck.hpp"

#include <boost/regex.hpp>

namespace vkcheck_stelm {

namespace {

// The C traits keep no per-locale cache: the default traits look theirs up
// under one process-wide mutex on every construction, which serialises the
// per-call compile across the threads of a parallel walk. The patterns are
// ASCII ranges and literals, matched alike by both.
using Expression = boost::basic_regex<char, boost::c_regex_traits<char>>;

}  // namespace

NamingRegexCheck::NamingRegexCheck(std::string checkId, std::string ruleId, std::string pattern)
    : NamingRuleCheck(std::move(checkId), std::move(ruleId)), pattern_(std::move(pattern)) {}

bool NamingRegexCheck::checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) {
    // Compiled per call: the check object stays unchanged during the walk, and
    // an expression that does not compile fails before any record is made.
    const Expression expression(pattern_);
    reportBrokenNames(*service, block, [&expression](std::string_view name) {
        // Single line: "^" and "$" refer to the start and end of the name,
        // never to line breaks inside it or a final one.
        return boost::regex_search(name.begin(), name.end(), expression, boost::match_single_line);
    });
    return true;
}

}  // namespace vkcheck_stelm
