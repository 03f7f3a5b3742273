#pragma once

// `vkcheck --watch`: checks model files again whenever they change on disk
// and prints only the findings that came and went.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kxhost/CheckSession.hpp"

namespace vkcheck::serve {

/// Which violations a run reports (the rule selection).
using ViolationFilter = std::function<bool(const kxhost::Violation&)>;

/// Watches the files (through their folders, so that editors that replace a
/// file are seen too) until the process is stopped. After each change it
/// prints "+ " and "- " lines in the text report's form and one summary line
/// per file; a file that cannot be read is reported and its last findings kept;
/// a deleted file is reported with its findings removed and checked again when
/// it is back, its folder watched again when that is made again. Every name is
/// shown escaped (escapeControls).
/// Answers 2 when the files cannot be watched at all.
int watchModels(const std::vector<std::string>& files, const kxhost::CheckSession& session,
                const ViolationFilter& keep, std::ostream& out, std::ostream& err);

}  // namespace vkcheck::serve
