// Models: the SAX loader of the model file format. Each object of the format
// has one table of its members (ModelFormat_p.hpp); the handler reads names,
// kinds and where a value goes from it.

#include "kxhost/Model.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/locale/encoding_utf.hpp>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "BlockAccess_p.hpp"
#include "BlockTypes_p.hpp"
#include "HandleRegistry_p.hpp"
#include "files/Files_p.hpp"
#include "json/EntryIndex_p.hpp"
#include "json/JsonInput_p.hpp"
#include "json/JsonReader_p.hpp"
#include "ModelFormat_p.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/Parallel.hpp"

namespace kxhost {

namespace {

/// Deeper nesting than this is refused: the tree is destroyed recursively.
constexpr std::size_t kMaxBlockDepth = 1000;
/// The levels of JSON the deepest blocks take: the model's object, a list and
/// an object per block level, and the members of the innermost block. No value
/// lies deeper, not even in a member the reader ignores: the fast path walks
/// the document recursively.
constexpr std::size_t kMaxJsonDepth = 2 * kMaxBlockDepth + 2;

/// The parallel reader walks a block to split it when the block is larger
/// than 1/kPiecesPerJob of a thread's share of the document (and than
/// kMinPieceBytes); smaller ones are pieces, read whole by one thread. A
/// walked block's small children become pieces of their own, each a parse:
/// walking no more than needed for balance keeps pieces few.
constexpr std::size_t kPiecesPerJob = 4;
constexpr std::size_t kMinPieceBytes = 64 * 1024;
/// Walking a block again to split it costs a parse of its bytes; the bytes
/// walked again stay below this many times the document's. A chain of large
/// subsystems, one in the other, is split only at its first levels.
constexpr std::size_t kWalkBudget = 4;
/// Below this a document is read on one thread: starting threads would cost more.
constexpr std::size_t kParallelMinBytes = 256 * 1024;
/// From this size a document is read in pieces even on one thread: the
/// structural index of the whole text (about 4 bytes per input byte reserved,
/// most of a byte touched) is released before the blocks are built, instead
/// of living beside the model, for a second first stage over the pieces.
constexpr std::size_t kSplitAloneBytes = 16 * 1024 * 1024;

std::u16string toU16(const std::string& text) {
    return boost::locale::conv::utf_to_utf<char16_t>(text.data(), text.data() + text.size());
}

using detail::Expect;
using detail::Member;
using detail::Presence;
using detail::Table;
using detail::kBlockMembers;
using detail::kBlockTable;
using detail::kGraphicsTable;
using detail::kModelTable;
using detail::kPortTable;

/// How a value of the wrong kind is described.
const char* describe(Expect want) {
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

using TextParams = std::vector<std::pair<std::string, std::u16string>>;
using IntParams = std::vector<std::pair<std::int32_t, std::int32_t>>;

/// What is read for the model (the first draft) or for one block with its
/// graphical record and port: the record the member tables fill, and where
/// the reader stands in it.
struct Draft : BlockRecord {
    std::uint32_t seen = 0;  // the members read so far, one bit each (Table::firstBit)
    SourceSpan nameSpan;     // where a block's name value stands in the text
    std::vector<std::unique_ptr<VKBlock>> children;
};

/// A member name no table has: its value is skipped. An entry: a key of a parameter object.
constexpr Member kUnknown{"", Expect::Any};
constexpr Member kEntry{"", Expect::Any};

/// Empties a draft for reuse; its containers keep their capacity.
void reset(Draft& d) {
    d.seen = 0;
    d.nameSpan = {};
    for (const Table* table : {&kModelTable, &kBlockTable, &kGraphicsTable, &kPortTable}) {
        for (const Member* m = table->begin; m != table->end(); ++m) {
            if (m->text) (d.*m->text).clear();
            if (m->flag) d.*m->flag = false;
            if (m->number) d.*m->number = 0;
            if (m->present) d.*m->present = false;
        }
    }
    d.params.clear();
    d.intParams.clear();
    d.portTypes.clear();
    d.children.clear();
}

}  // namespace

// Stage 1 of simdjson (finding the structure) picks the processor's
// instructions at run time; the on-demand walk is compiled for the target
// the build names.
namespace fast {
namespace ondemand = simdjson::builtin::ondemand;
#include "json/FastJsonEvents_p.inc"
}  // namespace fast

namespace {

/// A block the parallel reader reads on its own: its bytes, and how deep it
/// stands (JSON frames and drafts open around it, the fast path's value
/// depth), so the depth limits hold as they do when the whole text is read.
struct Piece {
    std::size_t begin, size;
    std::size_t frames, drafts, depth;
};

/// A piece's block once read, its blocks counted; then where it goes: under
/// `parent` (null: the model), with the handles from `first`.
struct PieceBlock {
    std::unique_ptr<VKBlock> block;
    std::size_t count = 0;
    VKBlock* root = nullptr;  // the block, once moved into its place
    const VKBlock* parent = nullptr;
    std::uint64_t first = 0;
};

/// How the parallel reader splits a document: blocks up to `pieceBytes` are
/// read on their own; a larger one is walked to split its own blocks, while
/// the bytes walked again stay within `walkBudget`.
struct SplitPlan {
    std::size_t pieceBytes = 0;
    std::size_t walkBudget = 0;
    std::vector<Piece> pieces;  // in file order
    std::size_t largest = 0;    // the bytes of the largest piece
};

/// The type descriptors of a model that several loaders build at once.
struct SharedTypes {
    std::mutex mutex;
    std::unordered_map<std::string, const VKBlockType*> byKey;
};

}  // namespace

class ModelLoader {
public:
    using json = nlohmann::json;

    ModelLoader(std::string_view text, const std::string& source)
        : text_(text), source_(source, "kxhost:model:invalid") {}

    /// The model through the fast path, or null when it gives up (nothing is kept then).
    std::unique_ptr<Model> runFast(simdjson::padded_string_view padded) {
        start();
        if (!fast::FastEvents<ModelLoader>(*this, kMaxJsonDepth).run(padded) || !error_.empty() || !rootSeen_)
            return nullptr;
        finishModel();
        return std::move(model_);
    }

    /// The model read by `jobs` threads: this loader walks the document's
    /// frame, the workers read the pieces it leaves, and each piece's block
    /// takes the place kept for it. Null when any part gives up.
    std::unique_ptr<Model> runParallel(simdjson::padded_string_view padded, unsigned jobs) {
        SplitPlan plan;
        plan.pieceBytes = std::max(kMinPieceBytes, padded.length() / (std::max(jobs, 1u) * kPiecesPerJob));
        plan.walkBudget = kWalkBudget * padded.length();
        SharedTypes types;
        plan_ = &plan;
        shared_ = &types;
        start();
        const bool read = fast::FastEvents<ModelLoader>(*this, kMaxJsonDepth).run(padded);
        plan_ = nullptr;
        if (!read || !error_.empty() || !rootSeen_) return nullptr;

        struct Worker {
            Worker(std::string_view text, const std::string& source) : loader(text, source) {}
            ModelLoader loader;
            fast::ondemand::parser parser;
        };
        std::vector<std::unique_ptr<Worker>> workers(workersFor(plan.pieces.size(), jobs));
        std::vector<PieceBlock> blocks(plan.pieces.size());
        std::atomic<bool> failed{false};
        const char* limit = padded.data() + padded.capacity();
        parallelFor(plan.pieces.size(), jobs, [&](std::size_t i, unsigned w) {
            if (failed.load(std::memory_order_relaxed)) return;
            if (!workers[w]) {
                workers[w] = std::make_unique<Worker>(text_, source_.name());
                workers[w]->loader.joinModel(*model_, types);
                // Once, for every piece: a parser grown piece by piece would touch fresh pages each time.
                if (workers[w]->parser.allocate(plan.largest, kMaxJsonDepth + 1)) failed = true;
            }
            if (failed.load(std::memory_order_relaxed)) return;
            ModelLoader& loader = workers[w]->loader;
            const std::size_t before = loader.blockCount_;
            blocks[i].block = loader.readPiece(workers[w]->parser, plan.pieces[i], padded.data(), limit);
            blocks[i].count = loader.blockCount_ - before;
            if (!blocks[i].block) failed = true;
        });
        if (failed) return nullptr;
        for (const auto& worker : workers)
            if (worker) blockCount_ += worker->loader.blockCount_;
        // Their parsers' memory is not needed for the handles: given back on the threads, not one after the other here.
        parallelFor(workers.size(), jobs, [&](std::size_t w, unsigned) { workers[w].reset(); });
        workers.clear();
        pieces_ = &blocks;
        finishModel(jobs);
        return std::move(model_);
    }

    std::unique_ptr<Model> run() {
        start();
        detail::JsonInput input(text_);
        input_ = &input;
        const bool ok = json::sax_parse(input.begin(), input.end(), this);
        input_ = nullptr;
        if (!ok || !error_.empty()) {
            if (error_.empty()) error_ = source_.message({}, "the model could not be read");
            throw HostError(error_, source_.messageId());
        }
        if (!rootSeen_) source_.failType({}, describe(Expect::ModelObject));
        finishModel();
        return std::move(model_);
    }

    /// The model was read from its source file, of that size and write time, on `jobs` threads.
    static void readFrom(Model& model, std::size_t size, std::int64_t time, unsigned jobs) {
        model.fromFile_ = true;
        model.fileSize_ = size;
        model.fileTime_ = time;
        model.readJobs_ = jobs;
    }

    void start() {
        model_.reset(new Model());
        model_->source_ = source_.name();
        into_ = model_.get();
    }

    // --- the parallel reader's side ---

    /// Whether the elements of the list being started are offered to split():
    /// the lists of blocks while the document's frame is walked.
    bool splitsList() const { return plan_ && !skipDepth_ && frames_.back().ctx == Ctx::Blocks; }

    /// A block of a list that splitsList() offered, at `begin` for `size`
    /// bytes, at the fast path's value depth `depth`.
    fast::Split split(std::size_t begin, std::size_t size, std::size_t depth) {
        if (size > plan_->pieceBytes && size <= plan_->walkBudget) {
            plan_->walkBudget -= size;
            return fast::Split::Walk;
        }
        plan_->pieces.push_back({begin, size, frames_.size(), depth_, depth});
        plan_->largest = std::max(plan_->largest, size);
        draft().children.emplace_back();  // the piece's block goes here
        valueDone();
        return fast::Split::Keep;
    }

    /// Makes this loader build blocks of `model`, sharing its descriptors.
    void joinModel(Model& model, SharedTypes& types) {
        into_ = &model;
        shared_ = &types;
    }

    /// The block of one piece, or null when the fast path gives up on it.
    std::unique_ptr<VKBlock> readPiece(fast::ondemand::parser& parser, const Piece& piece, const char* base,
                                       const char* limit) {
        frames_.assign(1, Frame{Ctx::Blocks});
        depth_ = 0;
        skipDepth_ = 0;
        rootSeen_ = true;
        frameOffset_ = piece.frames - 1;
        draftOffset_ = piece.drafts - 1;
        if (drafts_.empty()) drafts_.emplace_back();
        reset(drafts_[0]);
        depth_ = 1;
        const std::string_view bytes(base + piece.begin, piece.size);
        if (!fast::FastEvents<ModelLoader>(*this, kMaxJsonDepth).runElement(parser, bytes, piece.depth, base, limit) ||
            !error_.empty() || drafts_[0].children.size() != 1)
            return nullptr;
        return std::move(drafts_[0].children.front());
    }

    // --- the SAX interface of nlohmann-json ---
    bool null() {
        if (skipDepth_) return true;
        return expect() == Expect::Any ? valueDone() : typeError();
    }

    bool boolean(bool value) {
        if (skipDepth_) return true;
        const Expect want = expect();
        if (want == Expect::Any) return valueDone();
        if (want != Expect::Bool) return typeError();
        store(&Member::flag, value);
        return valueDone();
    }

    bool number_integer(json::number_integer_t value) {
        if (skipDepth_) return true;
        return integer(value >= std::numeric_limits<std::int32_t>::min() &&
                           value <= std::numeric_limits<std::int32_t>::max(),
                       static_cast<std::int32_t>(value), std::to_string(value));
    }

    bool number_unsigned(json::number_unsigned_t value) {
        if (skipDepth_) return true;
        return integer(value <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()),
                       static_cast<std::int32_t>(value), std::to_string(value));
    }

    bool number_float(json::number_float_t, const std::string&) {
        if (skipDepth_) return true;
        return expect() == Expect::Any ? valueDone() : typeError();
    }

    bool string(std::string& value) {
        if (skipDepth_) return true;
        const Expect want = expect();
        if (want == Expect::Any) return valueDone();
        if (want != Expect::Text) return typeError();
        if (frames_.back().ctx == Ctx::Params) {
            draft().params.emplace_back(std::move(pendingKey_), toU16(value));
            paramIndex_.appended();
            return valueDone();
        }
        if (wantsTextSpan()) {
            if (input_) textSpan(input_->stringBegin(), input_->stringEnd());
            draft().nameSpan = pendingSpan_;
        }
        store(&Member::text, std::move(value));
        return valueDone();
    }

    /// Whether the string about to be read is a block's name, whose place in
    /// the text is kept. The fast path asks before each string.
    bool wantsTextSpan() const {
        return !skipDepth_ && !frames_.empty() && frames_.back().member == &kBlockMembers[0] &&
               frames_.back().ctx == Ctx::Block;
    }

    /// The bytes of the string about to be read, quotes included.
    void textSpan(std::size_t begin, std::size_t end) {
        constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
        pendingSpan_ = end <= kMax ? SourceSpan{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)}
                                   : SourceSpan{};
    }

    bool binary(json::binary_t&) { return skipDepth_ ? true : typeError(); }

    bool start_object(std::size_t) {
        if (skips()) return skip();
        switch (expect()) {
            case Expect::ModelObject: rootSeen_ = true; return beginDraft(Ctx::Root);
            case Expect::BlockObject: return beginBlock();
            case Expect::ParamsObject: return beginNested(Ctx::Params);
            case Expect::IntParamsObject: return beginNested(Ctx::IntParams);
            case Expect::GraphicsObject: return beginNested(Ctx::Graphics);
            case Expect::PortObject: return beginNested(Ctx::Port);
            default: return typeError();
        }
    }

    bool key(std::string& name) {
        if (skipDepth_) return true;
        Frame& frame = frames_.back();
        switch (frame.ctx) {
            case Ctx::Params: {
                frame.member = &kEntry;
                pendingKey_ = std::move(name);
                if (paramIndex_.find(pendingKey_) != paramIndex_.npos) return fail(path(true), "duplicate parameter");
                return true;
            }
            case Ctx::IntParams: {
                frame.member = &kEntry;
                pendingKey_ = std::move(name);
                if (!detail::parseInt32(pendingKey_, pendingNumber_))
                    return fail(path(true), "parameter number is not a decimal 32-bit integer");
                if (intParamIndex_.find(pendingNumber_) != intParamIndex_.npos)
                    return fail(path(true), "duplicate parameter");
                return true;
            }
            default: {
                const Table& table = tableOf(frame.ctx);
                const Member* member = table.find(name);
                frame.member = member ? member : &kUnknown;
                return markSeen(table, frame.member);
            }
        }
    }

    bool end_object() {
        if (skipDepth_) return --skipDepth_ == 0 ? valueDone() : true;
        const Ctx ctx = frames_.back().ctx;
        if (ctx == Ctx::Block) return endBlock();
        if (ctx == Ctx::Root) return endModel();
        frames_.pop_back();
        return valueDone();
    }

    bool start_array(std::size_t) {
        if (skips()) return skip();
        switch (expect()) {
            case Expect::BlocksList: return beginNested(Ctx::Blocks);
            case Expect::IntList: return beginNested(Ctx::PortTypes);
            default: return typeError();
        }
    }

    bool end_array() {
        if (skipDepth_) return --skipDepth_ == 0 ? valueDone() : true;
        frames_.pop_back();
        return valueDone();
    }

    bool parse_error(std::size_t position, const std::string&, const json::exception& ex) {
        error_ = source_.parseErrorMessage(text_, input_->textByte(position), ex.what());
        return false;
    }

private:
    enum class Ctx : std::uint8_t { Root, Blocks, Block, Params, IntParams, PortTypes, Graphics, Port };

    struct Frame {
        Ctx ctx;
        const Member* member = nullptr;  // objects: the member being read
        std::size_t index = 0;           // lists: the element being read
    };

    static const Table& tableOf(Ctx ctx) {
        switch (ctx) {
            case Ctx::Root: return kModelTable;
            case Ctx::Graphics: return kGraphicsTable;
            case Ctx::Port: return kPortTable;
            default: return kBlockTable;
        }
    }

    Draft& draft() { return drafts_[depth_ - 1]; }

    Expect expect() const {
        if (frames_.empty()) return rootSeen_ ? Expect::Any : Expect::ModelObject;
        const Frame& frame = frames_.back();
        switch (frame.ctx) {
            case Ctx::Blocks: return Expect::BlockObject;
            case Ctx::PortTypes:
            case Ctx::IntParams: return Expect::Int;
            case Ctx::Params: return Expect::Text;
            default: return frame.member ? frame.member->expect : Expect::Any;
        }
    }

    /// The member path of the value being read ("blocks[0].blocks[2].typeCode");
    /// without the innermost member when `withMember` is false.
    std::string path(bool withMember) const {
        std::string result;
        for (std::size_t i = 0; i < frames_.size(); ++i) {
            const Frame& frame = frames_[i];
            if (frame.ctx == Ctx::Blocks || frame.ctx == Ctx::PortTypes) {
                detail::appendIndex(result, frame.index);
                continue;
            }
            const bool innermost = i + 1 == frames_.size();
            if ((innermost && !withMember) || !frame.member || frame.member == &kUnknown) continue;
            detail::appendKey(result, frame.member == &kEntry ? std::string_view(pendingKey_) : frame.member->name);
        }
        return result;
    }

    /// Stops the parse: "<source>: <where>: <what>" (no where at the top level).
    bool fail(const std::string& where, const std::string& what) {
        error_ = source_.message(where, what);
        return false;
    }

    bool typeError() {
        error_ = source_.typeMessage(path(true), describe(expect()));
        return false;
    }

    bool markSeen(const Table& table, const Member* member) {
        if (member == &kUnknown) return true;
        std::uint32_t& seen = draft().seen;
        const std::uint32_t bit = table.bit(member);
        if (seen & bit) return fail(path(true), "duplicate member");
        seen |= bit;
        return true;
    }

    /// Puts a scalar into the draft field that the current member names.
    template <class Field, class Value>
    void store(Field Member::*kind, Value&& value) {
        const Member& member = *frames_.back().member;
        Draft& d = draft();
        d.*(member.*kind) = std::forward<Value>(value);
        if (member.present) d.*member.present = true;
    }

    /// Whether an object or list that starts now is skipped: it lies inside a
    /// skipped value, or it is the value of a member that no table knows.
    bool skips() const { return skipDepth_ || expect() == Expect::Any; }

    /// Enters a skipped object or list.
    bool skip() {
        if (tooDeep()) return failDepth();
        ++skipDepth_;
        return true;
    }

    /// Whether an object or list that starts now lies deeper than the format allows.
    bool tooDeep() const { return frameOffset_ + frames_.size() + skipDepth_ >= kMaxJsonDepth; }

    /// Stops the parse at the list or object that goes too deep, where the parser is.
    bool failDepth() {
        const std::string what = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
        error_ = input_ ? source_.parseErrorMessage(text_, input_->lastByte(), what) : source_.message({}, what);
        return false;
    }

    /// The value at the innermost frame is complete.
    bool valueDone() {
        if (frames_.empty()) return true;
        Frame& frame = frames_.back();
        if (frame.ctx == Ctx::Blocks || frame.ctx == Ctx::PortTypes) ++frame.index;
        else frame.member = nullptr;
        return true;
    }

    bool integer(bool inRange, std::int32_t value, const std::string& text) {
        const Expect want = expect();
        if (want == Expect::Any) return valueDone();
        if (want != Expect::Int) return typeError();
        if (!inRange) return fail(path(true), text + " is outside the 32-bit integer range");
        switch (frames_.back().ctx) {
            case Ctx::IntParams:
                draft().intParams.emplace_back(pendingNumber_, value);
                intParamIndex_.appended();
                break;
            case Ctx::PortTypes: draft().portTypes.push_back(value); break;
            default: store(&Member::number, value); break;
        }
        return valueDone();
    }

    /// An object or list inside the current draft's object.
    bool beginNested(Ctx ctx) {
        if (tooDeep()) return failDepth();
        if (const Member* member = frames_.back().member; member && member->present) draft().*member->present = true;
        frames_.push_back({ctx});
        if (ctx == Ctx::Params) paramIndex_.bind(draft().params);
        if (ctx == Ctx::IntParams) intParamIndex_.bind(draft().intParams);
        return true;
    }

    /// An object with a draft of its own: the model or a block.
    bool beginDraft(Ctx ctx) {
        if (tooDeep()) return failDepth();
        if (drafts_.size() <= depth_) drafts_.emplace_back();
        reset(drafts_[depth_]);
        ++depth_;
        frames_.push_back({ctx});
        return true;
    }

    bool beginBlock() {
        if (draftOffset_ + depth_ > kMaxBlockDepth)  // the model's draft and kMaxBlockDepth blocks are open
            return fail(path(true), "blocks nested deeper than " + std::to_string(kMaxBlockDepth) + " levels");
        return beginDraft(Ctx::Block);
    }

    /// False (the parse stops) when a required member of the table is missing.
    bool requiredSeen(const Table& table) {
        const Draft& d = draft();
        for (const Member* m = table.begin; m != table.end(); ++m) {
            if (m->presence == Presence::Required && !(d.seen & table.bit(m)))
                return fail(path(false), "missing required member \"" + std::string(m->name) + "\"");
        }
        return true;
    }

    bool endModel() {
        if (!requiredSeen(kModelTable)) return false;
        Draft& d = draft();
        model_->name_ = std::move(d.name);
        model_->blocks_ = std::move(d.children);
        frames_.pop_back();
        --depth_;
        return true;
    }

    bool endBlock() {
        if (!requiredSeen(kBlockTable)) return false;
        Draft& d = draft();
        using Access = VKBlock::RuntimeAccess;
        std::unique_ptr<VKBlock> block;
        if (d.hasPort) {
            auto port = Access::newPortBlock();
            Access::composite(*port) = d.composite;
            Access::portName(*port) = toU16(d.portName);
            Access::element(*port) = toU16(d.element);
            block = std::move(port);
        } else {
            block = Access::newBlock();
        }
        VKBlock& b = *block;
        Access::type(b) = intern(d.typeCode, d.typeName);
        Access::name(b) = vksvString(toU16(d.name));
        Access::pathName(b) = std::move(d.name);
        Access::nameBegin(b) = d.nameSpan.begin;
        Access::nameEnd(b) = d.nameSpan.end;
        Access::setModel(b, *into_);
        Access::defaultName(b) = d.defaultName;
        Access::subsystem(b) = d.subsystemGiven ? d.subsystem : d.typeCode == detail::kSubsystemTypeCode;
        Access::isVirtual(b) = d.isVirtual;
        Access::function(b) = d.function;
        Access::chart(b) = d.chart;
        Access::orientation(b) = d.orientation;
        Access::entry(b).attributeCode = d.attributeCode;
        Access::params(b) = std::move(d.params);
        Access::intParams(b) = std::move(d.intParams);
        if (d.hasPortTypes) Access::compBlock(b) = std::make_unique<VKCompBlock>(std::move(d.portTypes));
        if (d.hasGraphics) {
            auto graphics = std::make_unique<VKGraphicalRecord>();
            graphics->showName = d.showName;
            graphics->namePlacement = d.namePlacement;
            if (d.hasMask) graphics->mask = std::make_unique<VKMaskObject>(toU16(d.maskType));
            Access::graphics(b) = std::move(graphics);
        }
        Access::children(b) = std::move(d.children);
        ++blockCount_;
        frames_.pop_back();
        --depth_;
        draft().children.push_back(std::move(block));  // the parent block's, or the model's
        return valueDone();
    }

    const VKBlockType* intern(std::int32_t code, const std::string& name) {
        internKey_.assign(name);
        internKey_.push_back('\0');
        internKey_.append(reinterpret_cast<const char*>(&code), sizeof code);
        const auto found = types_.find(internKey_);
        if (found != types_.end()) return found->second;
        const VKBlockType* type = shared_ ? internShared(code, name) : addType(code, name);
        types_.emplace(internKey_, type);
        return type;
    }

    const VKBlockType* addType(std::int32_t code, const std::string& name) {
        into_->types_.push_back(VKBlockType{code, vksvString(toU16(name))});
        return &into_->types_.back();
    }

    /// The model's descriptor when loaders build it together; each keeps the
    /// ones it has met in types_, so the lock is taken once per new type.
    const VKBlockType* internShared(std::int32_t code, const std::string& name) {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        auto [known, added] = shared_->byKey.try_emplace(internKey_, nullptr);
        if (added) known->second = addType(code, name);
        return known->second;
    }

    /// Links the blocks to their parents and gives handles in depth-first
    /// order from `next`, each block at `order_[handle - firstHandle_]`. A
    /// place kept for a piece (null) takes the next piece's block and its
    /// range of handles; the piece's own blocks are finished later, on the
    /// threads (a piece has no place kept inside it).
    void finishBlocks(std::vector<std::unique_ptr<VKBlock>>& blocks, const VKBlock* parent, std::uint64_t& next) {
        for (auto& block : blocks) {
            if (block) {
                finishBlock(*block, parent, next);
                continue;
            }
            PieceBlock& piece = (*pieces_)[nextPiece_++];
            block = std::move(piece.block);
            piece.root = block.get();
            piece.parent = parent;
            piece.first = next;
            next += piece.count;
        }
    }

    void finishBlock(VKBlock& block, const VKBlock* parent, std::uint64_t& next) {
        using Access = VKBlock::RuntimeAccess;
        Access::parent(block) = parent;
        Access::insideChart(block) = parent && (parent->isInsideChart() || parent->isChart());
        Access::handle(block) = static_cast<double>(next);
        order_[next++ - firstHandle_] = &block;
        finishBlocks(Access::children(block), &block, next);
    }

    /// Handles for every block: the prefix sums of the pieces' block counts
    /// give each piece its first handle, so the pieces take theirs on `jobs`
    /// threads and the handles are those of one depth-first walk.
    void finishModel(unsigned jobs = 1) {
        Model& model = *model_;
        order_.resize(blockCount_);
        firstHandle_ = blockCount_ ? detail::HandleRegistry::reserve(blockCount_) : 0;
        std::uint64_t next = firstHandle_;
        finishBlocks(model.blocks_, nullptr, next);
        if (pieces_) {
            parallelFor(pieces_->size(), jobs, [this](std::size_t i, unsigned) {
                const PieceBlock& piece = (*pieces_)[i];
                std::uint64_t first = piece.first;
                finishBlock(*piece.root, piece.parent, first);
            });
        }
        if (blockCount_ == 0) return;
        detail::HandleRegistry::instance().add(firstHandle_, std::move(order_));
        model.handleRanges_.push_back(firstHandle_);
        model.blockCount_ = blockCount_;  // from now on ~Model unregisters
    }

    std::string_view text_;
    const detail::JsonInput* input_ = nullptr;  // while the parser reads
    detail::JsonSource source_;
    std::unique_ptr<Model> model_;
    Model* into_ = nullptr;  // the model the blocks are for: model_, or a parallel reader's
    std::string error_;
    std::vector<Frame> frames_;
    std::vector<Draft> drafts_;  // [0] the model's, then one per open block
    std::size_t depth_ = 0;      // drafts in use
    std::size_t skipDepth_ = 0;
    std::size_t blockCount_ = 0;
    bool rootSeen_ = false;
    std::string pendingKey_;
    std::int32_t pendingNumber_ = 0;
    // The parameters of the one object of parameters open (they hold only texts or numbers).
    detail::EntryIndex<TextParams> paramIndex_;
    detail::EntryIndex<IntParams> intParamIndex_;
    SourceSpan pendingSpan_;
    std::string internKey_;
    std::unordered_map<std::string, const VKBlockType*> types_;
    // The parallel reader: the plan while the document's frame is walked, the
    // descriptors all its loaders share, the depth around a piece being read,
    // and the pieces' blocks while the handles are given.
    SplitPlan* plan_ = nullptr;
    SharedTypes* shared_ = nullptr;
    std::size_t frameOffset_ = 0, draftOffset_ = 0;
    std::vector<PieceBlock>* pieces_ = nullptr;
    std::size_t nextPiece_ = 0;
    std::vector<const VKBlock*> order_;  // the blocks by handle, from firstHandle_
    std::uint64_t firstHandle_ = 0;
};

const Model* modelOf(const VKBlock& block) noexcept { return VKBlock::RuntimeAccess::model(block); }

SourceSpan nameSpan(const VKBlock& block) noexcept {
    return {VKBlock::RuntimeAccess::nameBegin(block), VKBlock::RuntimeAccess::nameEnd(block)};
}

std::optional<SourceLocation> locationOf(const VKBlock& block) {
    const SourceSpan span = nameSpan(block);
    const Model* model = modelOf(block);
    if (span.empty() || !model) return std::nullopt;
    const LineIndex* index = model->lineIndex();
    if (!index || !index->holdsName(span)) return std::nullopt;
    return index->locate(span);
}

namespace {

/// The file's last write time, to know a file again; 0 when it cannot be had.
std::int64_t writeTime(const std::string& path) {
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    return error ? 0 : static_cast<std::int64_t>(time.time_since_epoch().count());
}

}  // namespace

const LineIndex* Model::lineIndex() const {
    std::call_once(indexed_, [this] {
        if (!fromFile_ || writeTime(source_) != fileTime_) return;
        try {
            std::string text = detail::readFile(source_, 0, readJobs_);
            if (text.size() == fileSize_) index_ = std::make_unique<const LineIndex>(std::move(text), readJobs_);
        } catch (const HostError&) {
            // The file is gone or unreadable now: the model has no locations.
        }
    });
    return index_.get();
}

Model::~Model() {
    for (const std::uint64_t first : handleRanges_) detail::HandleRegistry::instance().remove(first);
}

namespace {

[[noreturn]] void gaveUp(const std::string& source, const char* reader) {
    throw HostError(detail::JsonSource(source, "kxhost:model:invalid").message({}, std::string("the ") + reader +
                                                                                   " reader gave up"),
                    "kxhost:model:invalid");
}

/// `padded` is `json` with simdjson's padding after it, or empty: then it is made here.
/// A document the parallel reader gives up on is read again on one thread,
/// which words the error.
std::unique_ptr<Model> readModel(std::string_view json, const std::string& source, ModelReader reader,
                                 simdjson::padded_string_view padded, unsigned jobs) {
    if (reader != ModelReader::Reference) {
        simdjson::padded_string copy;
        if (padded.data() == nullptr) {
            copy = simdjson::padded_string(json.data(), json.size());
            padded = copy;
        }
        if (jobs == 0) jobs = availableCores();
        const bool split = jobs > 1 ? json.size() >= kParallelMinBytes : json.size() >= kSplitAloneBytes;
        if (reader == ModelReader::ParallelOnly || split) {
            if (auto model = ModelLoader(json, source).runParallel(padded, jobs)) return model;
            if (reader == ModelReader::ParallelOnly) gaveUp(source, "parallel");
        }
        if (auto model = ModelLoader(json, source).runFast(padded)) return model;
        if (reader == ModelReader::FastOnly) gaveUp(source, "fast");
    }
    return ModelLoader(json, source).run();
}

}  // namespace

std::unique_ptr<Model> parseModel(std::string_view json, const std::string& source, ModelReader reader,
                                  unsigned jobs) {
    return readModel(json, source, reader, {}, jobs);
}

std::unique_ptr<Model> parseModel(std::string_view json, const std::string& source, ModelReader reader) {
    return parseModel(json, source, reader, 1);
}

std::unique_ptr<Model> parseModel(std::string_view json, const std::string& source) {
    return parseModel(json, source, ModelReader::Fast);
}

std::unique_ptr<Model> loadModelFile(const std::string& path) { return loadModelFile(path, 1); }

std::unique_ptr<Model> loadModelFile(const std::string& path, unsigned jobs) {
    const std::int64_t time = writeTime(path);
    const std::string text = detail::readFile(path, simdjson::SIMDJSON_PADDING, jobs);
    const bool padded = text.capacity() >= text.size() + simdjson::SIMDJSON_PADDING;
    auto model = readModel(text, path, ModelReader::Fast,
                           padded ? simdjson::padded_string_view(text.data(), text.size(), text.capacity())
                                  : simdjson::padded_string_view(),
                           jobs);
    ModelLoader::readFrom(*model, text.size(), time, jobs);
    return model;
}

}  // namespace kxhost
