#pragma once

#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "kxhost/FileWriter.hpp"

namespace vkcheck {

/// Writes a finished text where ReportOutput writes a report.
void writeOutput(const std::string& target, const std::string& text);

/// A report written as it is made: to standard output for an empty `target`
/// or /dev/stdout, as the text comes; else to a file through
/// kxhost::FileWriter, renamed over the target only by commit(), so a run that
/// fails first leaves the old file or none, and a target that is no regular
/// file is refused here, before anything is written. A failure to write is
/// kept until commit(), which throws it, naming the target.
class ReportOutput {
public:
    explicit ReportOutput(const std::string& target);
    ReportOutput(const ReportOutput&) = delete;
    ReportOutput& operator=(const ReportOutput&) = delete;
    ~ReportOutput();  // without commit(): a temporary file is removed

    std::ostream& stream();
    void commit();

private:
    class Buffer;
    std::string target_;  // as messages name it
    std::unique_ptr<kxhost::FileWriter> file_;  // none: standard output
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

}  // namespace vkcheck
