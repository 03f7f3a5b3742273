#pragma once

// The findings of a report formatted on several threads, chunk by chunk, and
// written in their order: the bytes are those of one thread.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "JsonStream.hpp"
#include "Report.hpp"

namespace vkcheck {

/// Findings one chunk holds at most: enough to keep a thread busy, few enough
/// that the chunks waiting to be written stay small.
inline constexpr std::size_t kReportChunk = 512;

/// A run [first, last) of one model's violations, in walk order. Every model
/// has at least one chunk, an empty one when it has no violation or was not
/// read, so that whatever a format writes per model has its place.
struct FindingChunk {
    std::size_t model = 0;
    std::size_t first = 0;
    std::size_t last = 0;

    bool opensModel() const { return first == 0; }
};

/// The chunks of all models, in order.
std::vector<FindingChunk> findingChunks(const std::vector<ModelReport>& models, std::size_t size = kReportChunk);

/// The index of the first chunk that holds a violation (chunks.size() when
/// none does): the one whose first finding opens a list of the whole run's.
std::size_t firstFullChunk(const std::vector<FindingChunk>& chunks);

/// Whether the chunk closes its model: no violation of the model follows it.
bool closesModel(const FindingChunk& chunk, const std::vector<ModelReport>& models);

/// Calls format(index, buffer) for every index in [0, count) on up to `jobs`
/// threads (0: the cores available), each into an empty buffer, and
/// write(index, buffer) for 0, 1, … in order, one at a time, while later
/// chunks are still being formatted. At most a few chunks per thread wait to
/// be written, so the memory held stays bounded whatever the count. The first
/// exception out of either is thrown again here; nothing is written after it.
void formatInOrder(std::size_t count, unsigned jobs, const std::function<void(std::size_t, std::string&)>& format,
                   const std::function<void(std::size_t, const std::string&)>& write);

/// Every violation of the run as one element of the array open in `list`, in
/// walk order, formatted on up to `jobs` threads: element(part, model, violation)
/// writes one into `part`, a stream at the list's depth with its `pretty` and
/// `scriptSafe` forms.
void writeViolationElements(
    JsonStream& list, const std::vector<ModelReport>& models, unsigned jobs, bool pretty, bool scriptSafe,
    const std::function<void(JsonStream& part, std::size_t model, const kxhost::Violation& violation)>& element);

}  // namespace vkcheck
