#include "checks/naming/NamingRegexCheck.hpp"

#include <boost/regex.hpp>

namespace vkcheck_stelm {

NamingRegexCheck::NamingRegexCheck(std::string checkId, std::string ruleId, std::string pattern)
    : NamingRuleCheck(std::move(checkId), std::move(ruleId)), pattern_(std::move(pattern)) {}

bool NamingRegexCheck::checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) {
    // Compiled per call: the check object stays unchanged during the walk, and
    // an expression that does not compile fails before any record is made.
    const boost::regex expression(pattern_);
    reportBrokenNames(*service, block, [&expression](std::string_view name) {
        // Single line: "^" and "$" refer to the start and end of the name,
        // never to line breaks inside it or a final one.
        return boost::regex_search(name.begin(), name.end(), expression, boost::match_single_line);
    });
    return true;
}

}  // namespace vkcheck_stelm
