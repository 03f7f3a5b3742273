/*
 * Writes a pseudo-random block tree to a stream, reproducible from the seed. The block budget is
 * split into top-level subsystems, and each spends its share on itself, nested subsystems and
 * leaves. A single record is reused for every block: it is reset, given its type and the fields of
 * its kind, then handed to the writer. All choices draw from one engine, so adding, removing or
 * reordering a draw changes everything generated after it for the same seed.
 */
#include "ModelGenerator.hpp"

#include <array>
#include <random>

#include "kxhost/ModelWriter.hpp"

namespace kxbench {

namespace {

constexpr std::array<const char*, 8> kGoodNames{"speed_ctrl", "Filter2", "gain_stage", "torque_req",
                                                "LimitA", "sum_of_parts", "x1", "RateLimiter"};
constexpr std::array<const char*, 8> kBadNames{"_lead", "trail_", "two__under", "9lives",
                                               "has space", "for", "dot.name",
                                               "a_name_that_is_much_too_long_for_the_length_rule_of_the_guidelines_x"};

class Generator {
public:
    Generator(std::ostream& out, const ModelShape& shape) : writer_(out), shape_(shape), random_(shape.seed) {}

    std::size_t run() {
        writer_.beginModel(shape_.name);
        // Each share is capped at what is left, so the shares add up to exactly shape_.blocks.
        // With 1000 blocks, draws of 350 and 500 leave 150, and the last subsystem takes those
        // whatever is drawn. Zero blocks give a model with no subsystem.
        std::size_t remaining = shape_.blocks;
        while (remaining > 0) {
            // Top-level subsystems of a few hundred blocks each, as real models have.
            const std::size_t share = std::min<std::size_t>(remaining, 200 + pick(400));
            emitSubsystem(1, share);
            remaining -= share;
        }
        writer_.endModel();
        return written_;
    }

private:
    // n must not be zero. The standard fixes the engine's sequence, and a plain remainder keeps
    // the result independent of the library, which a standard distribution would not.
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
    bool chance(unsigned percent) { return pick(100) < percent; }

    std::string name() {
        // The serial advances for bad names too, so a good name ends in the running number of its
        // block and is unique. Bad names carry no number and can repeat.
        const std::size_t n = ++serial_;
        if (chance(25)) return kBadNames[pick(kBadNames.size())];
        return std::string(kGoodNames[pick(kGoodNames.size())]) + "_" + std::to_string(n);
    }

    // Most blocks keep the default drawing: orientation 0, name below (placement 0).
    int orientation() { return chance(85) ? 0 : static_cast<int>(pick(4)); }

    /// A block's name, orientation and graphical record with a mask, the
    /// rest of `block_` emptied.
    void startBlock() {
        block_.name = name();
        block_.orientation = orientation();
        block_.hasGraphics = true;
        block_.showName = chance(70);
        // Zero comes up in 85% of the draws plus a quarter of the other 15%, so nearly 89% in all.
        block_.namePlacement = chance(85) ? 0 : static_cast<int>(pick(4));
        block_.hasMask = true;
        block_.maskType = chance(80) ? "" : "Filter";
        block_.defaultName = block_.isVirtual = block_.function = block_.chart = false;
        block_.attributeCode = 0;
        block_.params.clear();
        block_.intParams.clear();
        block_.hasPortTypes = false;
        block_.portTypes.clear();
        // The other port fields keep their old values here; emitLeaf sets all of them whenever it
        // turns hasPort on.
        block_.hasPort = false;
    }

    void type(const char* name, std::int32_t code) {
        block_.typeName = name;
        block_.typeCode = code;
    }

    // A subsystem holding `size` blocks in all, itself included.
    void emitSubsystem(int depth, std::size_t size) {
        startBlock();
        type("Subsystem", 139);
        // The flags are drawn independently, so one subsystem can carry several of them.
        block_.isVirtual = chance(20);
        block_.function = chance(5);
        block_.chart = chance(5);
        block_.defaultName = chance(10);
        // The record must be written before the loop below, because the children overwrite block_.
        writer_.beginBlock(block_);
        ++written_;
        // size must be at least 1 or this wraps round. Both callers keep to that: run() passes a
        // share of a non-empty rest, and a nested share is at least 10.
        std::size_t remaining = size - 1;
        while (remaining > 0) {
            // A nested subsystem takes 10 blocks up to about half the rest: with 100 left, 10 to
            // 60. At the depth limit only leaves follow.
            if (depth < shape_.maxDepth && remaining > 20 && chance(8)) {
                const std::size_t share = std::min<std::size_t>(remaining, 10 + pick(remaining / 2 + 1));
                emitSubsystem(depth + 1, share);
                remaining -= share;
            } else {
                emitLeaf();
                --remaining;
            }
        }
        writer_.endBlock();
    }

    void emitLeaf() {
        startBlock();
        block_.defaultName = chance(10);
        // Cases 0 to 5 get a tenth of the leaves each, and the default gets the remaining four
        // tenths.
        switch (pick(10)) {
        case 0:
            type("PortIn", 70);
            block_.intParams = {{8, chance(10) ? 1 : 0}};
            if (chance(30)) {
                block_.hasPort = block_.composite = true;
                block_.portName = chance(80) ? "bus_in" : "bus__in";
                block_.element = chance(80) ? "speed.raw" : "speed._raw";
            }
            break;
        case 1: type("PortOut", 71); break;
        case 2:
            type("PortTrigger", 94);
            block_.intParams = {{12, chance(10) ? 2 : 0}};
            break;
        case 3:
            type("Chooser", 141);
            block_.params = {{"Criteria", chance(80) ? u"u2 ~= 0" : u"u2 > 0"}};
            block_.hasPortTypes = true;
            block_.portTypes = {0, chance(80) ? 8 : 3};
            break;
        case 4:
            type("Product", 104);
            block_.params = {{"Inputs", std::array<const char16_t*, 6>{u"2", u"*/", u"/*", u"***", u"3", u"1"}[pick(6)]}};
            break;
        case 5: {
            type("Selector", 90);
            const char16_t* order = chance(50) ? u"Specify indices" : u"Zero-based contiguous";
            const char16_t* inputs = chance(50) ? u"1" : u"2";
            const char16_t* port = chance(80) ? u"Additional data port" : u"Last data port";
            const char16_t* diagnostic = chance(80) ? u"None" : u"Warning";
            block_.params = {{"DataPortForDefault", port},
                             {"DataPortOrder", order},
                             {"DiagnosticForDefault", diagnostic},
                             {"Inputs", inputs}};
            // 3 is listed twice, so it is drawn two times in five.
            block_.attributeCode = std::array<int, 5>{3, 5, 7, 3, 4}[pick(5)];
            break;
        }
        default: {
            const char* name = std::array<const char*, 4>{"Gain", "Sum", "Delay", "Constant"}[pick(4)];
            // Codes 1 to 60 stay clear of those the named kinds use, the lowest of which is 70.
            type(name, 1 + static_cast<int>(pick(60)));
            break;
        }
        }
        writer_.beginBlock(block_);
        writer_.endBlock();
        ++written_;
    }

    kxhost::ModelWriter writer_;
    kxhost::BlockRecord block_;
    // A reference, so the shape must outlive the generator.
    const ModelShape& shape_;
    std::mt19937_64 random_;
    std::size_t serial_ = 0;
    std::size_t written_ = 0;
};

}  // namespace

// The temporary lives until run() has returned, so its references to out and shape stay valid.
std::size_t writeModel(std::ostream& out, const ModelShape& shape) { return Generator(out, shape).run(); }

}  // namespace kxbench
