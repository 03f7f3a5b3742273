/*
 * Appends result records, each stored with its check type and the collection's current producer_;
 * a null record is refused before anything is added.
 */
#include "edittimecheck/ResultCollection.hpp"

#include "kxhost/HostError.hpp"

namespace edittimecheck {

ResultCollection::~ResultCollection() = default;

void ResultCollection::addToResultCollection(resultdetail::ResultDetailPtr result, std::int32_t checkType) {
    if (!result) throw kxhost::HostError("no result record given", "kxhost:result:null");
    entries_.push_back(Entry{std::move(result), checkType, producer_});
}

}  // namespace edittimecheck
