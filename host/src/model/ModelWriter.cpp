// The writer of the model format: the member tables say which members a
// block object has, in which order, and when each is left out.

#include "kxhost/ModelWriter.hpp"

#include <sstream>

#include <boost/locale/encoding_utf.hpp>
#include <nlohmann/json.hpp>

#include "BlockAccess_p.hpp"
#include "BlockTypes_p.hpp"
#include "ModelFormat_p.hpp"
#include "kxhost/FileWriter.hpp"

namespace kxhost {

namespace {

using detail::Expect;
using detail::Member;
using detail::Presence;
using detail::Table;
using RA = VKBlock::RuntimeAccess;

// Drops invalid UTF-16 instead of failing, as utf_to_utf does by default, so text from a block
// reaches writeText as valid UTF-8.
std::string toU8(const std::u16string& text) {
    return boost::locale::conv::utf_to_utf<char>(text.data(), text.data() + text.size());
}

/// A JSON string; bytes that are not UTF-8 become U+FFFD.
void writeText(std::ostream& out, const std::string& text) {
    out << nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Presence decides first, and the value matters only for UnlessDefault. An orientation of 0 is
// left out, while 1 is written as "orientation":1.
bool isWritten(const Member& member, const BlockRecord& record) {
    switch (member.presence) {
        case Presence::Required:
        case Presence::Always: return true;
        // The flag alone decides, so a flagged member can be written with an empty or false value,
        // such as "subsystem":false.
        case Presence::Flagged: return record.*member.present;
        case Presence::UnlessDefault: break;
    }
    if (member.text) return !(record.*member.text).empty();
    if (member.flag) return record.*member.flag;
    if (member.number) return record.*member.number != 0;
    switch (member.expect) {
        case Expect::ParamsObject: return !record.params.empty();
        case Expect::IntParamsObject: return !record.intParams.empty();
        // Lists of integers, graphics and port are Flagged in the tables and do not get here. A
        // new nested member that is UnlessDefault needs its own case, or it is never written.
        default: return false;
    }
}

// Declared ahead because writeValue and writeMembers call each other for the nested objects.
void writeMembers(std::ostream& out, const Table& table, const BlockRecord& record);

// The table's builder functions set at most one of the three field pointers, so the first one
// found decides the form; with none set, the kind of nested value does.
void writeValue(std::ostream& out, const Member& member, const BlockRecord& record) {
    if (member.text) return writeText(out, record.*member.text);
    if (member.flag) {
        out << (record.*member.flag ? "true" : "false");
        return;
    }
    if (member.number) {
        out << record.*member.number;
        return;
    }
    switch (member.expect) {
        case Expect::ParamsObject:
            out << '{';
            // Pairs keep the record's order, and a repeated key would be written twice. Keys go
            // through writeText too, since they may need escaping.
            for (std::size_t i = 0; i < record.params.size(); ++i) {
                if (i) out << ',';
                writeText(out, record.params[i].first);
                out << ':';
                writeText(out, toU8(record.params[i].second));
            }
            out << '}';
            break;
        case Expect::IntParamsObject:
            out << '{';
            // JSON keys must be strings, so the number is quoted: the pair 7 and 2 becomes "7":2.
            for (std::size_t i = 0; i < record.intParams.size(); ++i)
                out << (i ? ",\"" : "\"") << record.intParams[i].first << "\":" << record.intParams[i].second;
            out << '}';
            break;
        case Expect::IntList:
            out << '[';
            for (std::size_t i = 0; i < record.portTypes.size(); ++i) out << (i ? "," : "") << record.portTypes[i];
            out << ']';
            break;
        case Expect::GraphicsObject:
            out << '{';
            // The nested object draws on the same flat record as its block; only the table
            // changes.
            writeMembers(out, detail::kGraphicsTable, record);
            out << '}';
            break;
        case Expect::PortObject:
            out << '{';
            writeMembers(out, detail::kPortTable, record);
            out << '}';
            break;
        default: break;
    }
}

/// The object's own members, without its braces; the list of blocks, last
/// in every table, is for the caller to stream.
void writeMembers(std::ostream& out, const Table& table, const BlockRecord& record) {
    // Tracks what was really written, not the position in the table, so members left out leave no
    // stray comma.
    bool first = true;
    for (const Member* member = table.begin; member != table.end(); ++member) {
        if (member->expect == Expect::BlocksList) break;
        if (!isWritten(*member, record)) continue;
        out << (first ? "\"" : ",\"") << member->name << "\":";
        first = false;
        writeValue(out, *member, record);
    }
}

/// The record of a block's own members; `record`'s buffers are reused.
void fillRecord(BlockRecord& record, const VKBlock& block) {
    // The block must have a type descriptor, which is dereferenced here without a check;
    // ModelEditor::verify reports a block that has none.
    const VKBlockType& type = *RA::type(block);
    record.name = toU8(RA::name(block).str());
    record.typeName = toU8(type.typeName.str());
    record.typeCode = type.typeCode;
    record.orientation = RA::orientation(block);
    record.attributeCode = RA::entry(block).attributeCode;
    record.defaultName = RA::defaultName(block);
    record.isVirtual = RA::isVirtual(block);
    record.function = RA::function(block);
    record.chart = RA::chart(block);
    record.subsystem = RA::subsystem(block);
    // The flag is written only when it differs from what the type code implies. A block with the
    // subsystem type code and a true flag omits it; the same type with a false flag writes
    // "subsystem":false.
    record.subsystemGiven = record.subsystem != (type.typeCode == detail::kSubsystemTypeCode);
    record.params = RA::params(block);
    record.intParams = RA::intParams(block);
    const VKCompBlock* compiled = RA::compBlock(block);
    record.hasPortTypes = compiled != nullptr;
    // Each optional part is reset when the block lacks it; otherwise the reused record would carry
    // over values from the block written before.
    if (compiled) record.portTypes = compiled->inputPortDataTypes();
    else record.portTypes.clear();
    const VKGraphicalRecord* graphics = RA::graphics(block);
    record.hasGraphics = graphics != nullptr;
    record.showName = graphics && graphics->showName;
    record.namePlacement = graphics ? graphics->namePlacement : 0;
    record.hasMask = graphics && graphics->mask;
    record.maskType = record.hasMask ? toU8(graphics->mask->getMaskType()) : std::string();
    const auto* port = dynamic_cast<const NumberedPortBlock*>(&block);
    record.hasPort = port != nullptr;
    record.composite = port && RA::composite(*port);
    record.portName = port ? toU8(RA::portName(*port)) : std::string();
    record.element = port ? toU8(RA::element(*port)) : std::string();
}

}  // namespace

// Only the name is filled in, and as a Required member it is always written, so the comma before
// "blocks" is always right. The count pushed here is for the model's own list, which beginBlock
// recognises by a stack of size 1.
void ModelWriter::beginModel(std::string_view name) {
    BlockRecord model;
    model.name = name;
    out_ << '{';
    writeMembers(out_, detail::kModelTable, model);
    out_ << ",\"blocks\":[";
    written_.push_back(0);
    model_ = true;
}

void ModelWriter::endModel() {
    // The list was opened by beginModel whether or not blocks followed, so it is closed
    // unconditionally.
    out_ << "\n]}\n";
    written_.pop_back();
    model_ = false;
}

// written_ holds one count of children per open object. A block's list is opened by its first
// child, whereas the model's is already open. For model M with A holding B, A starts a new line,
// and B adds ,"blocks":[ after A's members. With nothing open, the block stands alone with no
// separator.
void ModelWriter::beginBlock(const BlockRecord& block) {
    if (!written_.empty()) {
        std::size_t& siblings = written_.back();
        if (model_ && written_.size() == 1) out_ << (siblings ? ",\n" : "\n");  // the model's blocks a line each
        else out_ << (siblings ? "," : ",\"blocks\":[");
        ++siblings;
    }
    out_ << '{';
    writeMembers(out_, detail::kBlockTable, block);
    // Starts the count for this block's children; endBlock pops it, so the two calls must pair up
    // and nest.
    written_.push_back(0);
}

void ModelWriter::endBlock() {
    // A count of 0 means no list was opened, so only the brace is closed.
    out_ << (written_.back() ? "]}" : "}");
    written_.pop_back();
}

void ModelWriter::writeBlock(const VKBlock& block, bool children) {
    // The recursion shares scratch_, and a child overwrites it. That works because beginBlock has
    // written all of this block's members before the first child, and endBlock needs only
    // written_.
    fillRecord(scratch_, block);
    beginBlock(scratch_);
    if (children)
        for (const auto& child : RA::children(block)) writeBlock(*child, true);
    endBlock();
}

std::string modelToJson(const Model& model) {
    std::ostringstream out;
    ModelWriter writer(out);
    writer.beginModel(model.name());
    for (const auto& block : model.blocks()) writer.writeBlock(*block, true);
    writer.endModel();
    return out.str();
}

// Without beginModel the result is the bare block object, with no trailing newline. When children
// is false the "blocks" member is absent even if the block has some.
std::string blockToJson(const VKBlock& block, bool children) {
    std::ostringstream out;
    ModelWriter(out).writeBlock(block, children);
    return out.str();
}

void saveModelFile(const Model& model, const std::string& path) {
    FileWriter file(path);
    // If building or writing the text throws, commit() is not reached.
    file.write(modelToJson(model));
    file.commit();
}

}  // namespace kxhost
