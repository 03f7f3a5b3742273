/*
 * Finds the Markdown docs built into the program by guideline name, and cuts titles and single
 * sections out of them. explain() first takes a name as a check or guideline, which yields the
 * whole doc, and only then as a result ID, which yields its section. docOf() hands out the table's
 * own text, while the other functions return copies.
 */
#include "Docs.hpp"

#include <algorithm>
#include <cstring>

#include "Embedded.hpp"

namespace vkcheck {

namespace {

const embedded::File* fileOf(const std::string& guideline) {
    const std::string name = guideline + ".md";
    // The null test must come first, because comparing a std::string with a null pointer is
    // undefined.
    for (std::size_t i = 0; i < embedded::kCheckDocsCount; ++i)
        if (embedded::kCheckDocs[i].name && name == embedded::kCheckDocs[i].name) return &embedded::kCheckDocs[i];
    return nullptr;
}

/// The section of `doc` that begins with the heading "### ID" or "### ID:";
/// it ends at the next heading of the same or a higher level.
std::optional<std::string> sectionOf(const std::string& doc, const std::string& id) {
    // Always the start of a line, so a heading is only recognised there and not in the middle of
    // one.
    std::size_t at = 0;
    while (at < doc.size()) {
        const std::size_t end = doc.find('\n', at);
        const std::string line = doc.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const std::string head = "### " + id;
        // The character after the ID must end it, so looking for "R1" does not stop at "### R12".
        // The length is compared before that character is read.
        if (line.compare(0, head.size(), head) == 0 && (line.size() == head.size() || line[head.size()] == ':' ||
                                                        line[head.size()] == ' ')) {
            std::size_t stop = end;
            // stop is the newline of the last line that belongs to the section. In "###
            // R1\ntext\n## X" it moves from 6 to 11, the line at 12 is a heading, and 12
            // characters are returned, final newline included. A deeper "#### " heading does not
            // end the section.
            while (stop != std::string::npos && stop + 1 < doc.size()) {
                const std::size_t next = stop + 1;
                if (doc.compare(next, 2, "# ") == 0 || doc.compare(next, 3, "## ") == 0 ||
                    doc.compare(next, 4, "### ") == 0)
                    break;
                stop = doc.find('\n', next);
            }
            return doc.substr(at, stop == std::string::npos ? std::string::npos : stop - at + 1);
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return std::nullopt;
}

}  // namespace

const char* docOf(const std::string& guideline) {
    const auto* file = fileOf(guideline);
    return file ? file->text : nullptr;
}

std::string docTitle(const std::string& guideline) {
    const char* doc = docOf(guideline);
    // Empty for a guideline without a doc and for a doc that does not open with a top-level
    // heading; "# Title\nbody" gives "Title".
    if (!doc || std::strncmp(doc, "# ", 2) != 0) return {};
    const char* end = std::strchr(doc, '\n');
    return end ? std::string(doc + 2, end) : std::string(doc + 2);
}

std::vector<std::string> documentedGuidelines() {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < embedded::kCheckDocsCount; ++i) {
        if (!embedded::kCheckDocs[i].name) continue;
        std::string name = embedded::kCheckDocs[i].name;
        // Drops the three characters of ".md", the suffix that fileOf() adds again on lookup.
        names.push_back(name.substr(0, name.size() - 3));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> explain(const std::string& name, const std::vector<Rule>& rules) {
    for (const auto& rule : rules) {
        if (rule.checkId == name || rule.guideline == name) {
            if (const char* doc = docOf(rule.guideline)) return std::string(doc);
            // The first rule that matches decides, so a check without a doc ends the search here
            // and its name is not tried as a result ID.
            return std::nullopt;
        }
    }
    for (const auto& rule : rules) {
        if (rule.resultId != name) continue;
        const char* doc = docOf(rule.guideline);
        if (!doc) return std::nullopt;
        const auto section = sectionOf(doc, rule.resultId);
        // A rule without a heading of its own is still explained, by the whole doc of its
        // guideline.
        if (!section) return std::string(doc);
        return "# " + docTitle(rule.guideline) + "\n\n" + *section + "\n(The whole check: vkcheck --explain " +
               rule.guideline + ")\n";
    }
    return std::nullopt;
}

}  // namespace vkcheck
