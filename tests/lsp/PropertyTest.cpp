// The proof that carrying findings over and re-checking only what changed is
// right: random text edits of a generated model document (renames, parameter
// changes, blocks added and removed, text left unparsable for a while), with
// LF and CR LF line ends, sent as incremental changes; after each, the
// published diagnostics equal a batch walk of the document's text.
//
// KX_LSP_PROPERTY_SCALE (default 1) multiplies the number of edits.

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LspSupport.hpp"
#include "ModelGenerator.hpp"
#include "lsp/TextDocument.hpp"
#include "support/Sanitizers.hpp"

namespace {

using kxtest::Json;
using kxtest::LspClient;

int edits() {
    const char* text = std::getenv("KX_LSP_PROPERTY_SCALE");
    const int scale = text && std::atoi(text) > 0 ? std::atoi(text) : 1;
    return kxtest::sizeForThisBuild(120, 25) * scale;
}

/// The one range change that turns `from` into `to`: what an editor sends for a typed edit.
Json changeBetween(const std::string& from, const std::string& to) {
    std::size_t prefix = 0;
    while (prefix < from.size() && prefix < to.size() && from[prefix] == to[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < from.size() - prefix && suffix < to.size() - prefix &&
           from[from.size() - 1 - suffix] == to[to.size() - 1 - suffix])
        ++suffix;
    // Whole characters only: back off to a UTF-8 lead byte, and keep CR LF together.
    auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    while (prefix > 0 && (continuation(from[prefix]) || (from[prefix] == '\n' && from[prefix - 1] == '\r'))) --prefix;
    while (suffix > 0 && (continuation(from[from.size() - suffix]) ||
                          (from[from.size() - suffix] == '\n' && from.size() - suffix > prefix &&
                           from[from.size() - suffix - 1] == '\r')))
        --suffix;
    const vkcheck::lsp::TextDocument document(from);
    const auto start = document.positionOf(prefix), end = document.positionOf(from.size() - suffix);
    return Json::array({Json{{"range", Json{{"start", Json{{"line", start.line}, {"character", start.character}}},
                                            {"end", Json{{"line", end.line}, {"character", end.character}}}}},
                             {"text", to.substr(prefix, to.size() - suffix - prefix)}}});
}

/// Random edits of a model kept as a tree; its text is the tree written out.
class ModelEdits {
public:
    ModelEdits(Json model, std::uint64_t seed, bool crlf) : model_(std::move(model)), random_(seed), crlf_(crlf) {}

    std::string text() const {
        std::string text = model_.dump(2);
        if (!crlf_) return text;
        std::string out;
        for (const char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    }

    void edit() {
        std::vector<Json*> blocks;
        std::vector<Json*> lists{&model_["blocks"]};
        collect(model_["blocks"], blocks, lists);
        Json& block = *blocks[pick(blocks.size())];
        switch (pick(5)) {
            case 0:
            case 1:
                block["name"] = kNames[pick(std::size(kNames))] + std::string(pick(2) ? "" : std::to_string(pick(9)));
                break;
            case 2:
                if (block.contains("intParams") && pick(2))
                    block["intParams"]["8"] = static_cast<int>(pick(3));
                else
                    block["params"]["Description"] = kNames[pick(std::size(kNames))];
                break;
            case 3: {
                Json& list = *lists[pick(lists.size())];
                Json copy = block;
                copy["name"] = kNames[pick(std::size(kNames))];
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(pick(list.size() + 1)), std::move(copy));
                break;
            }
            default: {
                Json& list = *lists[pick(lists.size())];
                if (list.size() > 1) list.erase(list.begin() + static_cast<std::ptrdiff_t>(pick(list.size())));
                break;
            }
        }
    }

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

private:
    static void collect(Json& list, std::vector<Json*>& blocks, std::vector<Json*>& lists) {
        for (Json& block : list) {
            blocks.push_back(&block);
            if (block.contains("blocks")) {
                lists.push_back(&block["blocks"]);
                collect(block["blocks"], blocks, lists);
            }
        }
    }

    static constexpr const char* kNames[] = {"Gain", "in__speed", "9lives", "_lead", "trail_", "ok_name", "𝛼_beta",
                                             "名前", "a-b", "Subsystem", "x", "very_long_name_that_goes_on_and_on_and_on"};
    Json model_;
    std::mt19937_64 random_;
    bool crlf_;
};

class RandomTextEdits : public ::testing::TestWithParam<bool> {};

TEST_P(RandomTextEdits, PublishWhatABatchWalkOfTheTextFinds) {
    const bool crlf = GetParam();
    std::ostringstream generated;
    kxbench::writeModel(generated, kxbench::ModelShape{kxtest::sizeForThisBuild(300u, 120u), 7, "generated", 4});
    ModelEdits model(Json::parse(generated.str()), crlf ? 11 : 5, crlf);

    LspClient client;
    client.initialize();
    const std::string uri = "file:///random/model.json";
    std::string text = model.text();
    auto published = kxtest::publications(client.send(LspClient::didOpen(uri, text)));
    ASSERT_EQ(published.size(), 1u);
    Json lastGood = kxtest::batchDiagnostics(text);
    ASSERT_EQ(kxtest::sortedDiagnostics(published[0]["diagnostics"]), kxtest::sortedDiagnostics(lastGood));

    int version = 1;
    bool broken = false;
    std::size_t rechecked = 0, walked = 0;  // blocks checked again, and blocks a full walk would check
    std::string goodText = text;
    for (int step = 0; step < edits(); ++step) {
        std::vector<Json> changes;
        std::string next;
        if (!broken && model.pick(6) == 0) {
            // A brace typed into the middle of the text: unparsable until the next edit mends it.
            next = goodText;
            next.insert(next.find("\"name\"", model.pick(next.size() / 2)), "{");
            broken = true;
        } else {
            // One or more edits, each its own change, as an editor sends while the user types.
            const int burst = 1 + static_cast<int>(model.pick(3));
            std::string from = text;
            for (int k = 0; k < burst; ++k) {
                model.edit();
                next = model.text();
                changes.push_back(LspClient::didChange(uri, ++version, changeBetween(from, next)));
                from = next;
            }
            broken = false;
        }
        if (changes.empty()) changes.push_back(LspClient::didChange(uri, ++version, changeBetween(text, next)));
        published = kxtest::publications(client.send(changes));
        ASSERT_EQ(published.size(), 1u) << "step " << step;
        EXPECT_EQ(published[0]["version"], version);
        ASSERT_EQ(client.server().document(uri)->text().text(), next) << "step " << step;
        Json expected;
        if (broken) {
            expected = lastGood;
            Json diagnostics = Json::array();
            for (const Json& diagnostic : published[0]["diagnostics"])
                if (diagnostic["code"] != "parse") diagnostics.push_back(diagnostic);
            ASSERT_EQ(diagnostics.size() + 1, published[0]["diagnostics"].size()) << "step " << step;
            ASSERT_EQ(kxtest::sortedDiagnostics(diagnostics), kxtest::sortedDiagnostics(expected)) << "step " << step;
        } else {
            goodText = next;
            rechecked += client.server().document(uri)->rechecked();
            walked += client.server().document(uri)->workspace()->model().blockCount();
            lastGood = kxtest::batchDiagnostics(next);
            ASSERT_EQ(kxtest::sortedDiagnostics(published[0]["diagnostics"]), kxtest::sortedDiagnostics(lastGood))
                << "step " << step;
        }
        text = next;
    }
    // The findings were carried over, not made anew each time.
    EXPECT_LT(rechecked * 4, walked) << rechecked << " of " << walked;
}

INSTANTIATE_TEST_SUITE_P(LineEnds, RandomTextEdits, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "CrLf" : "Lf"); });

}  // namespace
