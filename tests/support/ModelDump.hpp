#pragma once

// A loaded model as text: everything a check can ask of each block, one line
// a block, so that two readers' models compare as strings.

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>

#include "kxhost/HostError.hpp"
#include "kxhost/Model.hpp"
#include "vkobject/VKBlock.hpp"

namespace kxtest {

/// The text in ASCII, other characters as \u and their decimal code.
inline std::string escapedAscii(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? std::string(1, static_cast<char>(c)) : "\\u" + std::to_string(c);
    return out;
}

/// One line a block, depth-first; handles counted from the model's first.
inline void describe(const VKBlock& block, double firstHandle, std::ostream& out) {
    const kxhost::SourceSpan span = kxhost::nameSpan(block);
    out << block.fullPath() << " #" << block.getHandle() - firstHandle << " name=" << escapedAscii(block.getName().str())
        << " at=" << span.begin << '-' << span.end
        << " type=" << escapedAscii(block.getBlockType().typeName.str()) << '/' << block.getBlockType().typeCode
        << " flags=" << block.hasDefaultName() << block.isSubsystemBlock() << block.isVirtualSubsystemBlock()
        << block.isFunctionBlock() << block.isChart() << block.isInsideChart()
        << " orientation=" << block.getGrOrientation() << " attribute=" << block.getFirstEntry()->attributeCode
        << " parent=" << (block.parent() ? block.parent()->fullPath() : "-");
    // The parameters the tests' and the generator's models use.
    for (const char* name : {"Criteria", "Inputs", "DataPortOrder", "DataPortForDefault", "DiagnosticForDefault", "a",
                             "b", "x y", "\xC3\xA9"})
        if (const auto* value = block.findParam(name)) out << " param[" << name << "]=" << escapedAscii(*value);
    for (std::int32_t number : {-2, 0, 7, 8, 12, 2147483647}) {
        try {
            const std::int32_t value = block.getIntParam(number);
            out << " int[" << number << "]=" << value;
        } catch (const kxhost::HostError&) {
        }
    }
    if (const auto* compiled = block.getCompBlock()) {
        out << " ports=";
        for (auto type : compiled->inputPortDataTypes()) out << type << ',';
    }
    if (const auto* graphics = block.getGraphicalRecord()) {
        out << " graphics=" << graphics->showName << '/' << graphics->namePlacement;
        if (graphics->maskObject()) out << "/mask:" << escapedAscii(graphics->maskObject()->getMaskType());
    }
    if (const auto* port = dynamic_cast<const NumberedPortBlock*>(&block))
        out << " port=" << port->isComposite() << '/' << escapedAscii(port->getPortName()) << '/'
            << escapedAscii(port->getElement());
    out << '\n';
    for (const auto& child : block.children()) describe(*child, firstHandle, out);
}

/// The whole model: its name, block count and every block.
inline std::string describe(const kxhost::Model& model) {
    std::ostringstream out;
    out << "model " << model.name() << " blocks=" << model.blockCount() << '\n';
    const double first = model.blocks().empty() ? 0 : model.blocks().front()->getHandle();
    for (const auto& block : model.blocks()) describe(*block, first, out);
    return out.str();
}

}  // namespace kxtest
