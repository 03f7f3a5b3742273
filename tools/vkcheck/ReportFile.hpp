#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace vkcheck {

/// Writes a finished text to a file or, for an empty `target`, to standard
/// output. A file is written to a temporary name in its folder and renamed
/// over the target only when complete, so a failed run leaves the old file
/// or none. Any failure throws std::runtime_error naming the target.
void writeOutput(const std::string& target, const std::string& text);

/// A report written as it is made, to the targets writeOutput takes and with
/// its guarantees: a file is written to a temporary name in its folder and
/// renamed over the target only by commit(), so a run that fails first leaves
/// the old file or none; standard output, devices and pipes get the text as
/// it comes. A failure to write is kept until commit(), which throws
/// std::runtime_error naming the target.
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
    std::string target_;
    std::string temporary_;  // empty unless renamed over the target at the end
    int descriptor_ = -1;
    bool standardOutput_ = false;
    std::unique_ptr<Buffer> buffer_;
    std::unique_ptr<std::ostream> stream_;
};

}  // namespace vkcheck
