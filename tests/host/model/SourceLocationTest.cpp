// Where a block's name stands in its file: both readers record the same span
// (the name value with its quotes), and the line index turns it into lines and
// UTF-16 columns on every layout a file may have.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/locale/encoding_utf.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kxhost/HostError.hpp"
#include "kxhost/Model.hpp"
#include "kxhost/ModelEditor.hpp"
#include "kxhost/SourceLocation.hpp"

namespace {

namespace fs = std::filesystem;
using kxhost::SourceLocation;

std::vector<const VKBlock*> blocksOf(const kxhost::Model& model) {
    std::vector<const VKBlock*> blocks;
    model.forEachBlock([&](const VKBlock& block) { blocks.push_back(&block); });
    return blocks;
}

/// The UTF-16 length of a UTF-8 text, by a converter other than the index.
std::uint32_t utf16Length(const std::string& text) {
    return static_cast<std::uint32_t>(
        boost::locale::conv::utf_to_utf<char16_t>(text.data(), text.data() + text.size()).size());
}

struct Layout {
    const char* name;
    std::string text;
    std::vector<SourceLocation> expected;  // per block, depth-first
};

std::string deepModel(int depth) {
    std::string text = "{\"name\":\"m\",\"blocks\":[\n";
    for (int d = 0; d < depth; ++d)
        text += std::string(d, ' ') + "{\"name\":\"b" + std::to_string(d) + "\",\"type\":\"S\",\"typeCode\":139,\"blocks\":[\n";
    for (int d = 0; d < depth; ++d) text += "]}";
    return text + "]}";
}

std::vector<SourceLocation> deepExpected(int depth) {
    std::vector<SourceLocation> expected;
    for (int d = 0; d < depth; ++d) {
        const auto line = static_cast<std::uint32_t>(d + 2), column = static_cast<std::uint32_t>(d + 9);
        expected.push_back({line, column, line, column + 2 + static_cast<std::uint32_t>(std::to_string(d).size() + 1)});
    }
    return expected;
}

/// Thousands of blocks on one line with characters outside the BMP: the
/// index keeps an anchor every few bytes, and columns still count from the
/// line's start.
Layout longLine() {
    Layout layout{"one long line of wide characters", "{\"name\":\"m\",\"blocks\":[", {}};
    std::uint32_t units = utf16Length(layout.text);
    auto append = [&](const std::string& piece) {
        layout.text += piece;
        units += utf16Length(piece);
    };
    for (int i = 0; i < 3000; ++i) {
        append(std::string(i ? "," : "") + "{\"type\":\"T\",\"typeCode\":1,\"name\":");
        const std::uint32_t column = units + 1;
        append("\"\xC3\xA9\xF0\x9F\x98\x80" + std::to_string(i) + "\"");  // "é😀i"
        layout.expected.push_back({1, column, 1, units + 1});
        append("}");
    }
    layout.text += "]}";
    return layout;
}

std::vector<Layout> layouts() {
    return {
        {"everything on one line",
         "{\"name\":\"m\",\"blocks\":[{\"name\":\"ab\",\"type\":\"T\",\"typeCode\":1},"
         "{\"type\":\"T\",\"name\":\"c\",\"typeCode\":1}]}",
         {{1, 31, 1, 35}, {1, 80, 1, 83}}},
        {"CR LF line ends",
         "{\"name\":\"m\",\r\n\"blocks\":[\r\n{\"name\":\"ab\",\"type\":\"T\",\"typeCode\":1},\r\n"
         "  {\"name\" : \"cd\" , \"type\":\"T\",\"typeCode\":1}]}\r\n",
         {{3, 9, 3, 13}, {4, 13, 4, 17}}},
        {"lone CR line ends", "{\"name\":\"m\",\r\"blocks\":[\r{\"name\":\"ab\",\"type\":\"T\",\"typeCode\":1}]}",
         {{3, 9, 3, 13}}},
        {"characters outside the BMP count two",
         "{\"name\":\"m\",\"blocks\":[\n{\"x\xF0\x9F\x98\x80\":1,\"name\":\"\xF0\x9F\x98\x80\xC3\xA9\",\"type\":\"T\","
         "\"typeCode\":1}]}",
         {{2, 17, 2, 22}}},
        {"escapes count as written",
         "{\"name\":\"m\",\"blocks\":[\n{\"name\":\"\\u00e9\\n\\ud83d\\ude00\",\"type\":\"T\",\"typeCode\":1}]}",
         {{2, 9, 2, 31}}},
        {"a quote escaped in the name and white space before the comma",
         "{\"name\":\"m\",\"blocks\":[{\"name\":\"a\\\"b\"   \n ,\"type\":\"T\",\"typeCode\":1}]}", {{1, 31, 1, 37}}},
        {"deep nesting", deepModel(60), deepExpected(60)},
        longLine(),
    };
}

TEST(SourceLocation, BothReadersRecordTheNameValueAndTheIndexGivesLinesAndUtf16Columns) {
    for (const Layout& layout : layouts()) {
        const auto fast = kxhost::parseModel(layout.text, "layout.json", kxhost::ModelReader::FastOnly);
        const auto reference = kxhost::parseModel(layout.text, "layout.json", kxhost::ModelReader::Reference);
        const auto fastBlocks = blocksOf(*fast), referenceBlocks = blocksOf(*reference);
        ASSERT_EQ(fastBlocks.size(), layout.expected.size()) << layout.name;
        ASSERT_EQ(referenceBlocks.size(), layout.expected.size()) << layout.name;
        const kxhost::LineIndex index(layout.text);
        for (std::size_t i = 0; i < layout.expected.size(); ++i) {
            const kxhost::SourceSpan span = kxhost::nameSpan(*fastBlocks[i]);
            EXPECT_EQ(span, kxhost::nameSpan(*referenceBlocks[i])) << layout.name << ", block " << i;
            ASSERT_TRUE(index.holdsName(span)) << layout.name << ", block " << i;
            const SourceLocation at = index.locate(span);
            const SourceLocation& want = layout.expected[i];
            EXPECT_TRUE(at == want) << layout.name << ", block " << i << ": " << at.line << ':' << at.column << '-'
                                    << at.endLine << ':' << at.endColumn << ", expected " << want.line << ':'
                                    << want.column << '-' << want.endLine << ':' << want.endColumn;
        }
        // A model parsed from a text has no file to locate it in.
        EXPECT_FALSE(kxhost::locationOf(*fastBlocks[0])) << layout.name;
    }
}

class SourceFile : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = (fs::temp_directory_path() / ("kxlocation-" + std::to_string(::getpid()) + ".json")).string();
    }
    void TearDown() override { fs::remove(file_); }
    void write(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }

    std::string file_;
};

TEST_F(SourceFile, ALoadedModelIsLocatedInItsFileUntilTheFileChanges) {
    const Layout layout = layouts()[1];  // CR LF
    write(layout.text);
    const auto model = kxhost::loadModelFile(file_);
    const auto blocks = blocksOf(*model);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto at = kxhost::locationOf(*blocks[i]);
        ASSERT_TRUE(at) << i;
        EXPECT_TRUE(*at == layout.expected[i]) << i;
    }

    // The index is made once, when first asked; a file changed after that keeps it.
    // A file changed before it is never trusted.
    write(layout.text);
    const auto reread = kxhost::loadModelFile(file_);
    write(layout.text + " ");
    EXPECT_FALSE(kxhost::locationOf(*blocksOf(*reread).front())) << "the file is no longer the one read";
    EXPECT_TRUE(kxhost::locationOf(*blocks.front())) << "the first model's index was made before the change";
}

TEST_F(SourceFile, EditedAndAddedBlocksHaveNoLocationUntilTheModelIsReadAgain) {
    write("{\"name\":\"m\",\"blocks\":[\n{\"name\":\"a\",\"type\":\"T\",\"typeCode\":1},\n"
          "{\"name\":\"b\",\"type\":\"T\",\"typeCode\":1}]}");
    auto model = kxhost::loadModelFile(file_);
    const auto blocks = blocksOf(*model);
    const double renamed = blocks[0]->getHandle(), kept = blocks[1]->getHandle();
    {
        kxhost::ModelEditor editor(*model);
        editor.rename(renamed, "a2");
        const double added = editor.add(0, 0, "{\"name\":\"new\",\"type\":\"T\",\"typeCode\":1}");
        EXPECT_FALSE(kxhost::locationOf(editor.block(renamed))) << "the file holds the old name";
        EXPECT_FALSE(kxhost::locationOf(editor.block(added))) << "the block stands in no file";
        const auto other = kxhost::locationOf(editor.block(kept));
        ASSERT_TRUE(other);
        EXPECT_EQ(other->line, 3u);
        // Undone, the rename gives the block its place in the file back.
    }
    const auto back = kxhost::locationOf(*kxhost::blockByHandle(renamed));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->line, 2u);
}

}  // namespace

namespace {

/// `unit` repeated to a little over `bytes`.
std::string repeated(const std::string& unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes) text += unit;
    return text;
}

/// Where the character at `byte` stands, counted without the index (LF-only texts).
SourceLocation counted(const std::string& text, std::size_t byte) {
    const std::size_t lineStart = byte == 0 ? 0 : text.rfind('\n', byte - 1) + 1;
    const auto line = static_cast<std::uint32_t>(1 + std::count(text.begin(), text.begin() + byte, '\n'));
    const std::uint32_t column = 1 + utf16Length(text.substr(lineStart, byte - lineStart));
    return {line, column, line, column};
}

}  // namespace

TEST(SourceLocation, AnIndexScannedOnThreadsLocatesAsTheOneScannedOnOne) {
    // Several MiB each, so the text is cut into segments whose cuts fall inside
    // multi-byte characters, between a CR and its LF, or (in text that is no
    // valid UTF-8) where a character would run over the cut.
    const std::size_t size = std::size_t{2} << 20;
    const struct {
        const char* name;
        std::string text;
        bool lfOnly;
    } cases[] = {
        {"short lines, four-byte characters", repeated("ab\xF0\x9F\x98\x80" "cd\n", size), true},
        {"one long line of three-byte characters", repeated("\xE2\x82\xAC", size), true},
        {"long lines with two-byte characters", repeated(std::string(3000, 'x') + "\xC3\xA9\n", size), true},
        {"CR LF after every character", repeated("a\r\n", size), false},
        {"lone CRs and LFs", repeated("ab\rc\n\r", size), false},
        {"lead bytes with nothing after them", repeated("x\xF0y", size), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kxhost::LineIndex one(c.text, 1);
        for (const unsigned jobs : {2u, 8u, 15u}) {
            const kxhost::LineIndex many(c.text, jobs);
            for (std::size_t at = 0; at + 8 < c.text.size(); at += 4099) {
                const kxhost::SourceSpan span{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at + 8)};
                ASSERT_EQ(many.locate(span), one.locate(span)) << jobs << " threads, byte " << at;
            }
        }
        if (!c.lfOnly) continue;
        for (std::size_t at = 0; at < c.text.size(); at += 65537) {
            while ((static_cast<unsigned char>(c.text[at]) & 0xC0) == 0x80) ++at;  // a character's first byte
            const SourceLocation location = one.locate({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at)});
            ASSERT_EQ(location, counted(c.text, at)) << "byte " << at;
        }
    }
}
