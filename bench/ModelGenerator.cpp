#include "ModelGenerator.hpp"

#include <array>
#include <random>

#include <nlohmann/json.hpp>

namespace kxbench {

namespace {

using nlohmann::json;

constexpr std::array<const char*, 8> kGoodNames{"speed_ctrl", "Filter2", "gain_stage", "torque_req",
                                                "LimitA", "sum_of_parts", "x1", "RateLimiter"};
constexpr std::array<const char*, 8> kBadNames{"_lead", "trail_", "two__under", "9lives",
                                               "has space", "for", "dot.name",
                                               "a_name_that_is_much_too_long_for_the_length_rule_of_the_guidelines_x"};

class Generator {
public:
    Generator(std::ostream& out, const ModelShape& shape) : out_(out), shape_(shape), random_(shape.seed) {}

    std::size_t run() {
        out_ << "{\"name\":" << json(shape_.name).dump() << ",\"blocks\":[";
        std::size_t remaining = shape_.blocks;
        bool first = true;
        while (remaining > 0) {
            // Top-level subsystems of a few hundred blocks each, as real models have.
            const std::size_t share = std::min<std::size_t>(remaining, 200 + pick(400));
            separator(first);
            emitSubsystem(1, share);
            remaining -= share;
        }
        out_ << "]}\n";
        return written_;
    }

private:
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
    bool chance(unsigned percent) { return pick(100) < percent; }

    void separator(bool& first) {
        if (!first) out_ << ',';
        first = false;
    }

    std::string name() {
        const std::size_t n = ++serial_;
        if (chance(25)) return kBadNames[pick(kBadNames.size())];
        return std::string(kGoodNames[pick(kGoodNames.size())]) + "_" + std::to_string(n);
    }

    // Most blocks keep the default drawing: orientation 0, name below (placement 0).
    int orientation() { return chance(85) ? 0 : static_cast<int>(pick(4)); }

    json graphics(bool withMask) {
        json g{{"showName", chance(70)}, {"namePlacement", chance(85) ? 0 : static_cast<int>(pick(4))}};
        if (withMask) g["maskType"] = chance(80) ? "" : "Filter";
        return g;
    }

    // A subsystem holding `size` blocks in all, itself included.
    void emitSubsystem(int depth, std::size_t size) {
        json block{{"name", name()}, {"type", "Subsystem"}, {"typeCode", 139},
                   {"orientation", orientation()}, {"graphics", graphics(true)}};
        if (chance(20)) block["virtual"] = true;
        if (chance(5)) block["function"] = true;
        if (chance(5)) block["chart"] = true;
        if (chance(10)) block["defaultName"] = true;
        std::string text = block.dump();
        text.pop_back();  // reopen the object to append the children
        out_ << text << ",\"blocks\":[";
        ++written_;
        std::size_t remaining = size - 1;
        bool first = true;
        while (remaining > 0) {
            separator(first);
            if (depth < shape_.maxDepth && remaining > 20 && chance(8)) {
                const std::size_t share = std::min<std::size_t>(remaining, 10 + pick(remaining / 2 + 1));
                emitSubsystem(depth + 1, share);
                remaining -= share;
            } else {
                emitLeaf();
                --remaining;
            }
        }
        out_ << "]}";
    }

    void emitLeaf() {
        json block{{"name", name()}, {"orientation", orientation()}, {"graphics", graphics(true)}};
        if (chance(10)) block["defaultName"] = true;
        switch (pick(10)) {
        case 0:
            block["type"] = "PortIn";
            block["typeCode"] = 70;
            block["intParams"] = {{"8", chance(10) ? 1 : 0}};
            if (chance(30)) {
                block["port"] = {{"composite", true},
                                 {"portName", chance(80) ? "bus_in" : "bus__in"},
                                 {"element", chance(80) ? "speed.raw" : "speed._raw"}};
            }
            break;
        case 1:
            block["type"] = "PortOut";
            block["typeCode"] = 71;
            break;
        case 2:
            block["type"] = "PortTrigger";
            block["typeCode"] = 94;
            block["intParams"] = {{"12", chance(10) ? 2 : 0}};
            break;
        case 3:
            block["type"] = "Chooser";
            block["typeCode"] = 141;
            block["params"] = {{"Criteria", chance(80) ? "u2 ~= 0" : "u2 > 0"}};
            block["inputPortDataTypes"] = {0, chance(80) ? 8 : 3};
            break;
        case 4:
            block["type"] = "Product";
            block["typeCode"] = 104;
            block["params"] = {{"Inputs", std::array<const char*, 6>{"2", "*/", "/*", "***", "3", "1"}[pick(6)]}};
            break;
        case 5:
            block["type"] = "Selector";
            block["typeCode"] = 90;
            block["params"] = {{"DataPortOrder", chance(50) ? "Specify indices" : "Zero-based contiguous"},
                               {"Inputs", chance(50) ? "1" : "2"},
                               {"DataPortForDefault", chance(80) ? "Additional data port" : "Last data port"},
                               {"DiagnosticForDefault", chance(80) ? "None" : "Warning"}};
            block["attributeCode"] = std::array<int, 5>{3, 5, 7, 3, 4}[pick(5)];
            break;
        default:
            block["type"] = std::array<const char*, 4>{"Gain", "Sum", "Delay", "Constant"}[pick(4)];
            block["typeCode"] = 1 + static_cast<int>(pick(60));
            break;
        }
        out_ << block.dump();
        ++written_;
    }

    std::ostream& out_;
    const ModelShape& shape_;
    std::mt19937_64 random_;
    std::size_t serial_ = 0;
    std::size_t written_ = 0;
};

}  // namespace

std::size_t writeModel(std::ostream& out, const ModelShape& shape) {
    if (shape.blocks == 0) {
        out << "{\"name\":" << json(shape.name).dump() << ",\"blocks\":[]}\n";
        return 0;
    }
    return Generator(out, shape).run();
}

}  // namespace kxbench
