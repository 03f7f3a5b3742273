// Models: the SAX loader of the model file format, handles and the look-up
// of blocks by handle.

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/locale/encoding_utf.hpp>
#include <nlohmann/json.hpp>

#include "JsonReader_p.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/Model.hpp"

namespace kxhost {

namespace {

/// Deeper nesting than this is refused: the tree is destroyed recursively.
constexpr std::size_t kMaxBlockDepth = 1000;
// Makes a block a subsystem when the file does not say so itself; see endBlock.
constexpr std::int32_t kSubsystemTypeCode = 139;

/// Handles are unique across all models of the process. Each model takes a
/// contiguous range [first, first + count) in depth-first order, so a look-up
/// is one search among the live models and one index.
struct HandleRegistry {
    std::mutex mutex;
    // Keyed by the first handle of a model; element i is the block with handle key + i. The
    // pointers do not own the blocks, so ~Model has to remove its range before the blocks are
    // destroyed.
    std::map<std::uint64_t, std::vector<const VKBlock*>> ranges;
};

HandleRegistry& registry() {
    static auto* instance = new HandleRegistry;  // never destroyed: models may outlive static destruction
    return *instance;
}

// Starts at 1, so 0 is never the handle of a block. It only grows: the range of a destroyed model
// is not given out again, and an old handle finds nothing instead of a different block.
std::atomic<std::uint64_t> nextHandle{1};

// The texts converted here come from the nlohmann parser, which refuses ill-formed UTF-8 itself.
std::u16string toU16(const std::string& text) {
    return boost::locale::conv::utf_to_utf<char16_t>(text.data(), text.data() + text.size());
}

}  // namespace

// Builds a Model directly from SAX events, without a JSON tree in between. frames_ describes the
// open containers, expect() derives from the innermost one what may come next, and the handlers
// check each value against that before storing it. The data of a block collects in a draft until
// its closing brace, when endBlock makes the VKBlock. A handler that returns false stops the
// parser, with the reason in error_. One loader serves for one run().
class ModelLoader {
public:
    using json = nlohmann::json;

    // Only a view of the text is kept, so the text must outlive run(); the source name is copied.
    ModelLoader(std::string_view text, const std::string& source) : text_(text), source_(source) {}

    // Numbering and registration come after the whole document was accepted, so a document that
    // fails halfway leaves no entry in the handle registry.
    std::unique_ptr<Model> run() {
        model_.reset(new Model());
        model_->source_ = source_;
        const bool ok = json::sax_parse(text_.data(), text_.data() + text_.size(), this);
        if (!ok || !error_.empty()) {
            // parse_error and fail both fill error_, so this general text is used only when the
            // parser stops without either of them.
            if (error_.empty()) error_ = source_ + ": the model could not be read";
            throw HostError(error_, "kxhost:model:invalid");
        }
        if (!rootSeen_) throw HostError(source_ + ": expected an object (the model)", "kxhost:model:invalid");
        finishModel();
        return std::move(model_);
    }

    // --- the SAX interface of nlohmann-json ---
    bool null() {
        if (skipDepth_) return true;
        // No known member accepts null: "name": null is an error and not the same as leaving the
        // member out. Under an unknown member null is ignored.
        return expect() == Expect::Any ? valueDone() : typeError();
    }

    bool boolean(bool value) {
        if (skipDepth_) return true;
        const Expect want = expect();
        if (want == Expect::Any) return valueDone();
        if (want != Expect::Bool) return typeError();
        Frame& frame = frames_.back();
        if (frame.ctx == Ctx::Block) {
            BlockDraft& d = draft();
            switch (frame.member) {
                case M::DefaultName: d.defaultName = value; break;
                case M::Subsystem: d.subsystem = value; break;
                case M::Virtual: d.isVirtual = value; break;
                case M::Function: d.function = value; break;
                case M::Chart: d.chart = value; break;
                default: break;
            }
        } else if (frame.ctx == Ctx::Graphics) {
            // showName is the only boolean that expect() allows in the graphics object, and
            // composite the only one in the port, so neither branch has to test the member.
            draft().showName = value;
        } else if (frame.ctx == Ctx::Port) {
            draft().composite = value;
        }
        return valueDone();
    }

    bool number_integer(json::number_integer_t value) {
        if (skipDepth_) return true;
        // nlohmann sends negative integers here and the others to number_unsigned. The cast may
        // lose high bits, but integer() checks the range flag before it stores the value.
        return integer(value >= std::numeric_limits<std::int32_t>::min() &&
                           value <= std::numeric_limits<std::int32_t>::max(),
                       static_cast<std::int32_t>(value), std::to_string(value));
    }

    bool number_unsigned(json::number_unsigned_t value) {
        if (skipDepth_) return true;
        // The limit is converted so that both sides are unsigned. 2147483647 passes, 2147483648
        // does not.
        return integer(value <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()),
                       static_cast<std::int32_t>(value), std::to_string(value));
    }

    bool number_float(json::number_float_t, const std::string&) {
        if (skipDepth_) return true;
        // Numbers with a fraction or an exponent arrive here, even 1.0, and so do integers too
        // large for 64 bits. Since no member expects a float, they are accepted only where values
        // are ignored.
        const Expect want = expect();
        if (want == Expect::Any) return valueDone();
        return typeError();
    }

    bool string(std::string& value) {
        if (skipDepth_) return true;
        const Expect want = expect();
        if (want == Expect::Any) return valueDone();
        if (want != Expect::Text) return typeError();
        Frame& frame = frames_.back();
        switch (frame.ctx) {
            case Ctx::Root: model_->name_ = std::move(value); break;
            case Ctx::Block: {
                BlockDraft& d = draft();
                if (frame.member == M::Name) {
                    // Must come before the next line, which moves the UTF-8 text away. Both forms
                    // are needed: UTF-16 for the name, UTF-8 for the full path.
                    d.name = toU16(value);
                    d.nameUtf8 = std::move(value);
                } else {
                    d.typeName = std::move(value);
                }
                break;
            }
            // The key may be moved out because key() fills pendingKey_ again before the next
            // value. It must not happen before the type check, whose error message still needs the
            // key.
            case Ctx::Params: draft().params.emplace_back(std::move(pendingKey_), toU16(value)); break;
            case Ctx::Graphics:
                // Set for an empty text too, so "maskType": "" still gives the block a mask
                // object.
                draft().hasMask = true;
                draft().maskType = toU16(value);
                break;
            case Ctx::Port:
                if (frame.member == M::PortName) draft().portName = toU16(value);
                else draft().element = toU16(value);
                break;
            default: break;
        }
        return valueDone();
    }

    bool binary(json::binary_t&) { return skipDepth_ ? true : typeError(); }

    bool start_object(std::size_t) {
        // While skipDepth_ is not zero, everything belongs to an ignored member and only the
        // nesting is counted. For "extra": {"a": [1]} it goes 1, 2, 1, 0, and on reaching 0 the
        // member counts as finished.
        if (skipDepth_) {
            ++skipDepth_;
            return true;
        }
        switch (expect()) {
            case Expect::Any: skipDepth_ = 1; return true;
            case Expect::ModelObject:
                rootSeen_ = true;
                frames_.push_back({Ctx::Root});
                return true;
            case Expect::BlockObject: return beginBlock();
            case Expect::ParamsObject: frames_.push_back({Ctx::Params}); return true;
            case Expect::IntParamsObject: frames_.push_back({Ctx::IntParams}); return true;
            case Expect::GraphicsObject:
                // Presence is recorded apart from the content, so an empty object still creates a
                // graphical record with default values.
                draft().hasGraphics = true;
                frames_.push_back({Ctx::Graphics});
                return true;
            case Expect::PortObject:
                draft().hasPort = true;
                frames_.push_back({Ctx::Port});
                return true;
            default: return typeError();
        }
    }

    // Records in the innermost frame which member the next value belongs to; expect() and path()
    // take it from there. It is set before the duplicate check, so that the error names the
    // repeated member.
    bool key(std::string& name) {
        if (skipDepth_) return true;
        Frame& frame = frames_.back();
        switch (frame.ctx) {
            case Ctx::Root: {
                frame.member = name == "name" ? M::Name : name == "blocks" ? M::Blocks : M::Unknown;
                return markSeen(rootSeenMembers_, frame.member);
            }
            case Ctx::Block: frame.member = blockMember(name); return markSeen(draft().seen, frame.member);
            case Ctx::Graphics:
                frame.member = name == "showName"        ? M::ShowName
                               : name == "namePlacement" ? M::NamePlacement
                               : name == "maskType"      ? M::MaskType
                                                         : M::Unknown;
                // Graphics and port members share the mask of their block. This works because each
                // has a bit of its own and a block can hold only one graphics and one port object.
                return markSeen(draft().seen, frame.member);
            case Ctx::Port:
                frame.member = name == "composite" ? M::Composite
                               : name == "portName" ? M::PortName
                               : name == "element"  ? M::Element
                                                    : M::Unknown;
                return markSeen(draft().seen, frame.member);
            case Ctx::Params: {
                frame.member = M::Entry;
                pendingKey_ = std::move(name);
                // The SAX interface passes on repeated keys one by one, so duplicates have to be
                // found here.
                for (const auto& param : draft().params) {
                    if (param.first == pendingKey_) return fail(path(true), "duplicate parameter");
                }
                return true;
            }
            case Ctx::IntParams: {
                frame.member = M::Entry;
                pendingKey_ = std::move(name);
                if (!detail::parseInt32(pendingKey_, pendingNumber_))
                    return fail(path(true), "parameter number is not a decimal 32-bit integer");
                // Compared as numbers and not as text: "7" and "07" are the same parameter.
                for (const auto& param : draft().intParams) {
                    if (param.first == pendingNumber_) return fail(path(true), "duplicate parameter");
                }
                return true;
            }
            default: return true;
        }
    }

    bool end_object() {
        if (skipDepth_) return --skipDepth_ == 0 ? valueDone() : true;
        const Ctx ctx = frames_.back().ctx;
        // endBlock pops the frame itself, because it needs the frame for the path in its errors.
        if (ctx == Ctx::Block) return endBlock();
        if (ctx == Ctx::Root) {
            // Tests whether the member appeared, not what it holds, so an empty name passes. A
            // model without "blocks" is accepted and has no blocks.
            if (!(rootSeenMembers_ & bit(M::Name))) return fail("", "missing required member \"name\"");
            frames_.pop_back();
            return true;
        }
        frames_.pop_back();
        return valueDone();
    }

    bool start_array(std::size_t) {
        if (skipDepth_) {
            ++skipDepth_;
            return true;
        }
        switch (expect()) {
            case Expect::Any: skipDepth_ = 1; return true;
            case Expect::BlocksList: frames_.push_back({Ctx::Blocks}); return true;
            case Expect::IntList:
                // Lets endBlock tell an empty list from a missing one.
                draft().hasPortTypes = true;
                frames_.push_back({Ctx::PortTypes});
                return true;
            default: return typeError();
        }
    }

    bool end_array() {
        if (skipDepth_) return --skipDepth_ == 0 ? valueDone() : true;
        // Popped first, so that valueDone acts on the frame that contains the array and not on the
        // array itself.
        frames_.pop_back();
        return valueDone();
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        // The message already begins with the source name, so it does not go through fail, which
        // would put the name in front again.
        error_ = detail::jsonParseErrorMessage(source_, position, ex.what());
        return false;
    }

private:
    enum class Ctx : std::uint8_t { Root, Blocks, Block, Params, IntParams, PortTypes, Graphics, Port };
    // Members of the model format; the values are bits of a "seen" mask.
    enum class M : std::uint8_t {
        // The values are shift counts in bit(), so none may reach 32 while the masks have 32 bits;
        // Unknown, the last one, is 24. A new enumerator belongs before Unknown.
        None, Name, Type, TypeCode, DefaultName, Subsystem, Virtual, Function, Chart, Params, IntParams,
        InputPortDataTypes, Orientation, Graphics, Port, AttributeCode, Blocks, ShowName, NamePlacement,
        MaskType, Composite, PortName, Element, Entry, Unknown
    };
    enum class Expect : std::uint8_t {
        Any, Text, Bool, Int, ModelObject, BlocksList, BlockObject, ParamsObject, IntParamsObject, IntList,
        GraphicsObject, PortObject
    };

    // One open container. In objects, member names the value being read and is None between two
    // values; in arrays, index counts the finished elements.
    struct Frame {
        Ctx ctx;
        M member = M::None;
        std::size_t index = 0;  // arrays: the element being read
    };

    // Everything read so far about a block that is still open. Members may come in any order, and
    // nested blocks close before their parent does, so the finished children wait here until the
    // parent's VKBlock exists.
    struct BlockDraft {
        std::uint32_t seen = 0;
        std::u16string name;
        std::string nameUtf8;
        std::string typeName;
        std::int32_t typeCode = 0;
        bool defaultName = false, subsystem = false, isVirtual = false, function = false, chart = false;
        std::vector<std::pair<std::string, std::u16string>> params;
        std::vector<std::pair<std::int32_t, std::int32_t>> intParams;
        bool hasPortTypes = false;
        std::vector<std::int32_t> portTypes;
        std::int32_t orientation = 0;
        std::int32_t attributeCode = 0;
        bool hasGraphics = false, showName = false, hasMask = false;
        std::int32_t namePlacement = 0;
        std::u16string maskType;
        bool hasPort = false, composite = false;
        std::u16string portName, element;
        std::vector<std::unique_ptr<VKBlock>> children;

        // A draft is reused by the next block at the same depth, so every field has to be put back
        // here; a forgotten one would leak from one sibling into the next. The containers may have
        // been moved from, and clear() gives them a known state while it may keep their memory.
        void reset() {
            seen = 0;
            name.clear();
            nameUtf8.clear();
            typeName.clear();
            typeCode = 0;
            defaultName = subsystem = isVirtual = function = chart = false;
            params.clear();
            intParams.clear();
            hasPortTypes = false;
            portTypes.clear();
            orientation = attributeCode = 0;
            hasGraphics = showName = hasMask = false;
            namePlacement = 0;
            maskType.clear();
            hasPort = composite = false;
            portName.clear();
            element.clear();
            children.clear();
        }
    };

    static constexpr std::uint32_t bit(M member) { return 1u << static_cast<unsigned>(member); }

    static const char* memberName(M member) {
        switch (member) {
            case M::Name: return "name";
            case M::Type: return "type";
            case M::TypeCode: return "typeCode";
            case M::DefaultName: return "defaultName";
            case M::Subsystem: return "subsystem";
            case M::Virtual: return "virtual";
            case M::Function: return "function";
            case M::Chart: return "chart";
            case M::Params: return "params";
            case M::IntParams: return "intParams";
            case M::InputPortDataTypes: return "inputPortDataTypes";
            case M::Orientation: return "orientation";
            case M::Graphics: return "graphics";
            case M::Port: return "port";
            case M::AttributeCode: return "attributeCode";
            case M::Blocks: return "blocks";
            case M::ShowName: return "showName";
            case M::NamePlacement: return "namePlacement";
            case M::MaskType: return "maskType";
            case M::Composite: return "composite";
            case M::PortName: return "portName";
            case M::Element: return "element";
            default: return "";
        }
    }

    // A name missing from this table becomes Unknown and its value is skipped without an error. A
    // new member therefore needs an entry here, a name in memberName, its kind in expect() and a
    // place in the handler that stores the value.
    static M blockMember(const std::string& name) {
        static constexpr std::array<std::pair<std::string_view, M>, 16> members{{
            {"name", M::Name}, {"type", M::Type}, {"typeCode", M::TypeCode}, {"blocks", M::Blocks},
            {"params", M::Params}, {"intParams", M::IntParams}, {"graphics", M::Graphics}, {"port", M::Port},
            {"orientation", M::Orientation}, {"attributeCode", M::AttributeCode},
            {"inputPortDataTypes", M::InputPortDataTypes}, {"defaultName", M::DefaultName},
            {"subsystem", M::Subsystem}, {"virtual", M::Virtual}, {"function", M::Function}, {"chart", M::Chart},
        }};
        for (const auto& [text, member] : members) {
            if (text == name) return member;
        }
        return M::Unknown;
    }

    // The draft of the innermost open block, so at least one block must be open. The root never
    // expects a kind of value whose handler would come here. The reference ends with the next
    // beginBlock, which may make drafts_ reallocate.
    BlockDraft& draft() { return drafts_[depth_ - 1]; }

    // The grammar of the format in one place: the innermost frame and its current member decide
    // what may follow. Any means that the value is ignored, whatever it is. Handlers must call
    // this before they change the frames.
    Expect expect() const {
        if (frames_.empty()) return rootSeen_ ? Expect::Any : Expect::ModelObject;
        const Frame& frame = frames_.back();
        switch (frame.ctx) {
            case Ctx::Root:
                return frame.member == M::Name     ? Expect::Text
                       : frame.member == M::Blocks ? Expect::BlocksList
                                                   : Expect::Any;
            case Ctx::Blocks: return Expect::BlockObject;
            case Ctx::PortTypes: return Expect::Int;
            case Ctx::Params: return Expect::Text;
            case Ctx::IntParams: return Expect::Int;
            case Ctx::Graphics:
                return frame.member == M::ShowName        ? Expect::Bool
                       : frame.member == M::NamePlacement ? Expect::Int
                       : frame.member == M::MaskType      ? Expect::Text
                                                          : Expect::Any;
            case Ctx::Port:
                return frame.member == M::Composite                                  ? Expect::Bool
                       : frame.member == M::PortName || frame.member == M::Element ? Expect::Text
                                                                                    : Expect::Any;
            case Ctx::Block:
                switch (frame.member) {
                    case M::Name:
                    case M::Type: return Expect::Text;
                    case M::TypeCode:
                    case M::Orientation:
                    case M::AttributeCode: return Expect::Int;
                    case M::DefaultName:
                    case M::Subsystem:
                    case M::Virtual:
                    case M::Function:
                    case M::Chart: return Expect::Bool;
                    case M::Params: return Expect::ParamsObject;
                    case M::IntParams: return Expect::IntParamsObject;
                    case M::InputPortDataTypes: return Expect::IntList;
                    case M::Graphics: return Expect::GraphicsObject;
                    case M::Port: return Expect::PortObject;
                    case M::Blocks: return Expect::BlocksList;
                    default: return Expect::Any;
                }
        }
        return Expect::Any;
    }

    static const char* describe(Expect want) {
        switch (want) {
            case Expect::Text: return "a text";
            case Expect::Bool: return "a boolean";
            case Expect::Int: return "an integer";
            case Expect::ModelObject: return "an object (the model)";
            case Expect::BlocksList: return "a list of blocks";
            case Expect::BlockObject: return "an object (a block)";
            case Expect::ParamsObject: return "an object of text parameters";
            case Expect::IntParamsObject: return "an object of integer parameters";
            case Expect::IntList: return "a list of integers";
            case Expect::GraphicsObject: return "an object (the graphical record)";
            case Expect::PortObject: return "an object (the port)";
            default: return "a value";
        }
    }

    /// The member path of the value being read ("blocks[0].blocks[2].typeCode");
    /// without the innermost member when `withMember` is false.
    std::string path(bool withMember) const {
        std::string result;
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            const Frame& frame = frames_[i];
            const bool innermost = i + 1 == frames_.size();
            // An array frame adds only its position; the name in front of it comes from the member
            // of the frame around it. Root at blocks, then index 0, then a block at typeCode gives
            // blocks[0].typeCode.
            if (frame.ctx == Ctx::Blocks || frame.ctx == Ctx::PortTypes) {
                result += '[' + std::to_string(frame.index) + ']';
                continue;
            }
            if ((innermost && !withMember) || frame.member == M::None || frame.member == M::Unknown) continue;
            // Parameter names are not in the enumeration, so they are taken from pendingKey_. That
            // works because parameter objects hold no containers, which leaves one such frame at
            // most, the innermost.
            if (frame.member == M::Entry) detail::appendKey(result, pendingKey_);
            else detail::appendKey(result, memberName(frame.member));
        }
        return result;
    }

    /// Stops the parse: "<source>: <where>: <what>" (no where at the top level).
    bool fail(const std::string& where, const std::string& what) {
        error_ = detail::sanitizeUtf8(source_ + (where.empty() ? "" : ": " + where) + ": " + what);
        return false;
    }

    // The frames are still as they were when the value arrived, so asking expect() again yields
    // the kind that was wanted.
    bool typeError() { return fail(path(true), std::string("expected ") + describe(expect())); }

    bool markSeen(std::uint32_t& seen, M member) {
        // Unknown members may repeat, because their values are ignored anyway.
        if (member == M::Unknown) return true;
        if (seen & bit(member)) return fail(path(true), "duplicate member");
        seen |= bit(member);
        return true;
    }

    /// The value at the innermost frame is complete.
    bool valueDone() {
        if (frames_.empty()) return true;
        Frame& frame = frames_.back();
        // An array moves on to its next position. In an object the member is cleared, so that an
        // error raised between two members does not name the one before.
        if (frame.ctx == Ctx::Blocks || frame.ctx == Ctx::PortTypes) ++frame.index;
        else frame.member = M::None;
        return true;
    }

    // Common end of both integer handlers. The kind is checked before the range, so a huge number
    // under an unknown member is ignored, while under typeCode it is an error that quotes the
    // original digits.
    bool integer(bool inRange, std::int32_t value, const std::string& text) {
        const Expect want = expect();
        if (want == Expect::Any) return valueDone();
        if (want != Expect::Int) return typeError();
        if (!inRange) return fail(path(true), text + " is outside the 32-bit integer range");
        Frame& frame = frames_.back();
        BlockDraft& d = draft();
        switch (frame.ctx) {
            case Ctx::Block:
                if (frame.member == M::TypeCode) d.typeCode = value;
                else if (frame.member == M::Orientation) d.orientation = value;
                else d.attributeCode = value;
                break;
            case Ctx::IntParams: d.intParams.emplace_back(pendingNumber_, value); break;
            case Ctx::PortTypes: d.portTypes.push_back(value); break;
            case Ctx::Graphics: d.namePlacement = value; break;
            default: break;
        }
        return valueDone();
    }

    bool beginBlock() {
        // depth_ counts the blocks already open, so 1000 levels are accepted and the next one is
        // refused. The limit also bounds the recursion in finishBlock.
        if (depth_ >= kMaxBlockDepth)
            return fail(path(true), "blocks nested deeper than " + std::to_string(kMaxBlockDepth) + " levels");
        // A new draft is made only when a depth is reached for the first time; after that the
        // existing one is reset and used again.
        if (drafts_.size() <= depth_) drafts_.emplace_back();
        drafts_[depth_].reset();
        ++depth_;
        frames_.push_back({Ctx::Block});
        return true;
    }

    bool endBlock() {
        BlockDraft& d = draft();
        // The seen mask is tested and not the values, so a typeCode of 0 or an empty name counts
        // as given. path(false) names the block itself, for example blocks[0].
        for (M required : {M::Name, M::Type, M::TypeCode}) {
            if (!(d.seen & bit(required)))
                return fail(path(false), std::string("missing required member \"") + memberName(required) + "\"");
        }
        std::unique_ptr<VKBlock> block;
        if (d.hasPort) {
            // The block pointer takes ownership at once, while port keeps the derived type at hand
            // for the fields that VKBlock lacks.
            auto* port = new NumberedPortBlock();
            block.reset(port);
            port->composite_ = d.composite;
            port->portName_ = std::move(d.portName);
            port->element_ = std::move(d.element);
        } else {
            block.reset(new VKBlock());
        }
        VKBlock& b = *block;
        b.type_ = intern(d.typeCode, d.typeName);
        b.name_ = vksvString(std::move(d.name));
        b.fullPath_ = std::move(d.nameUtf8);  // the name for now; finishModel makes it the full path
        // The model lives on the heap, so this address stays right when run() hands over the
        // unique_ptr.
        b.model_ = model_.get();
        b.defaultName_ = d.defaultName;
        // An explicit "subsystem" wins, even when it is false; without it the type code decides.
        b.subsystem_ = (d.seen & bit(M::Subsystem)) ? d.subsystem : d.typeCode == kSubsystemTypeCode;
        b.virtual_ = d.isVirtual;
        b.function_ = d.function;
        b.chart_ = d.chart;
        b.orientation_ = d.orientation;
        b.entry_.attributeCode = d.attributeCode;
        b.params_ = std::move(d.params);
        b.intParams_ = std::move(d.intParams);
        // Created even for an empty list, so a block without the member remains distinguishable
        // from one with no entries.
        if (d.hasPortTypes) b.compBlock_ = std::make_unique<VKCompBlock>(std::move(d.portTypes));
        if (d.hasGraphics) {
            auto graphics = std::make_unique<VKGraphicalRecord>();
            graphics->showName = d.showName;
            graphics->namePlacement = d.namePlacement;
            if (d.hasMask) graphics->mask = std::make_unique<VKMaskObject>(std::move(d.maskType));
            b.graphics_ = std::move(graphics);
        }
        b.children_ = std::move(d.children);
        ++blockCount_;
        frames_.pop_back();
        // From here on draft() is the draft of the parent, which takes the finished block as a
        // child; with no block left open it goes to the model. The reference d must not be used
        // for the parent.
        --depth_;
        if (depth_ == 0) model_->blocks_.push_back(std::move(block));
        else draft().children.push_back(std::move(block));
        return valueDone();
    }

    // Gives blocks with the same code and name one shared VKBlockType. The same name with another
    // code is a type of its own.
    const VKBlockType* intern(std::int32_t code, const std::string& name) {
        internKey_.assign(name);
        internKey_.push_back('\0');
        // The code is appended as its raw bytes, always the same number of them, so different
        // pairs cannot produce the same key even if a name contains a zero character.
        internKey_.append(reinterpret_cast<const char*>(&code), sizeof code);
        const auto found = types_.find(internKey_);
        if (found != types_.end()) return found->second;
        model_->types_.push_back(VKBlockType{code, vksvString(toU16(name))});
        // Blocks and the look-up table keep this pointer, so types_ must leave its elements in
        // place as it grows.
        const VKBlockType* type = &model_->types_.back();
        types_.emplace(internKey_, type);
        return type;
    }

    // Visits a block before its children, since a child needs the finished path and chart flag of
    // its parent. In model "m", block "A" with child "B" gets "m/A" and the child "m/A/B".
    void finishBlock(VKBlock& block, const VKBlock* parent, const std::string& parentPath,
                     std::vector<const VKBlock*>& order, std::uint64_t& next) {
        std::string path;
        path.reserve(parentPath.size() + 1 + block.fullPath_.size());
        path.append(parentPath).push_back('/');
        path.append(block.fullPath_);
        block.fullPath_ = std::move(path);
        block.parent_ = parent;
        // True below a chart at any depth, but not for the chart itself unless it lies within
        // another one.
        block.insideChart_ = parent && (parent->insideChart_ || parent->chart_);
        block.handle_ = static_cast<double>(next++);
        // Pushed in the same step in which the handle is taken, which keeps order[i] the block
        // with handle first + i. blockByHandle relies on this.
        order.push_back(&block);
        for (auto& child : block.children_) finishBlock(*child, &block, block.fullPath_, order, next);
    }

    void finishModel() {
        Model& model = *model_;
        std::vector<const VKBlock*> order;
        order.reserve(blockCount_);
        // Reserves the whole range in one atomic step, so models loaded at the same time in
        // different threads get ranges that do not overlap.
        const std::uint64_t first = blockCount_ ? nextHandle.fetch_add(blockCount_) : 0;
        std::uint64_t next = first;
        for (auto& block : model.blocks_) finishBlock(*block, nullptr, model.name_, order, next);
        // A model without blocks has no handles and gets no entry; its first of 0 is not a real
        // handle.
        if (blockCount_ == 0) return;
        HandleRegistry& handles = registry();
        std::lock_guard<std::mutex> lock(handles.mutex);
        // The blocks are complete by now, so other threads cannot reach one through its handle
        // while its path or parent is still being set.
        handles.ranges.emplace(first, std::move(order));
        model.blockCount_ = blockCount_;  // from now on ~Model unregisters
    }

    std::string_view text_;
    std::string source_;
    std::unique_ptr<Model> model_;
    std::string error_;
    std::vector<Frame> frames_;
    // Indexed by nesting depth; entries beyond depth_ are left over from closed blocks and wait to
    // be used again.
    std::vector<BlockDraft> drafts_;
    std::size_t depth_ = 0;
    std::size_t skipDepth_ = 0;
    // Counts the closed blocks of all levels. It sets the size of the handle range, so it must
    // match the number that finishBlock visits.
    std::size_t blockCount_ = 0;
    bool rootSeen_ = false;
    std::uint32_t rootSeenMembers_ = 0;
    std::string pendingKey_;
    // The number of the current intParams key, parsed in key() and stored together with the value
    // in integer().
    std::int32_t pendingNumber_ = 0;
    std::string internKey_;
    // Holds pointers into the model's types and is needed only while loading.
    std::unordered_map<std::string, const VKBlockType*> types_;
};

Model::~Model() {
    // blockCount_ is set only after registration, so a model whose loading failed has nothing to
    // remove, even if it already holds blocks.
    if (blockCount_ == 0 || blocks_.empty()) return;
    // The first top-level block comes first in depth-first order, so its handle is the key of the
    // model's range. The blocks still exist here, because members are destroyed only after this
    // body.
    const auto first = static_cast<std::uint64_t>(blocks_.front()->getHandle());
    HandleRegistry& handles = registry();
    std::lock_guard<std::mutex> lock(handles.mutex);
    handles.ranges.erase(first);
}

std::unique_ptr<Model> parseModel(std::string_view json, const std::string& source) {
    // The loader keeps only a view of the text, which is enough because run() finishes within this
    // statement.
    return ModelLoader(json, source).run();
}

std::unique_ptr<Model> loadModelFile(const std::string& path) {
    // Kept in a named variable so that the text lives until parseModel returns. The path serves as
    // the source name in errors.
    const std::string text = detail::readFile(path);
    return parseModel(text, path);
}

// Finds a block of a live model, or gives null for an unknown handle. The lock covers only the
// search: the caller must keep the model alive for as long as it uses the pointer.
const VKBlock* blockByHandle(double handle) {
    // The upper limit is 2 to the power of 53, up to which a double represents every integer. The
    // range test also has to come before the cast, which is undefined for values that do not fit.
    if (!(handle >= 1.0) || handle > 9007199254740992.0) return nullptr;  // also rejects NaN
    const auto key = static_cast<std::uint64_t>(handle);
    // Refuses fractions: 2.5 becomes 2 and no longer equals the handle.
    if (static_cast<double>(key) != handle) return nullptr;
    HandleRegistry& handles = registry();
    std::lock_guard<std::mutex> lock(handles.mutex);
    // Finds the last range that starts at or below the key. With ranges starting at 1 (three
    // blocks) and 4 (two blocks), key 5 leads to the second range and offset 1.
    auto it = handles.ranges.upper_bound(key);
    if (it == handles.ranges.begin()) return nullptr;
    --it;
    const std::uint64_t offset = key - it->first;
    // The key may lie in the gap left by a destroyed model or beyond the last range. In the
    // example above, key 9 has offset 5 in a range of two blocks and gives null.
    return offset < it->second.size() ? it->second[offset] : nullptr;
}

}  // namespace kxhost
