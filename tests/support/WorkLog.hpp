#pragma once

// Watches the per-block work of a check through the runtime: the result
// collection fetched from the service, the records made, the catalog
// look-ups and the scope tests, as one sequence of events.

#include <memory>
#include <string>
#include <vector>

#include <boost/weak_ptr.hpp>

#include "edittimecheck/CheckService.hpp"
#include "kxhost/CheckProbe.hpp"
#include "text/Text.hpp"

namespace kxtest {

/// Events in the order they happened:
///   "collection"            the check fetched the result collection;
///   "record"                the runtime made a record;
///   "message <id>"          a catalog look-up;
///   "scope"                 the scope test, before any record was made;
///   "scope flag=F algo=A"   the scope test, with the state of the last record
///                           made at that moment: its resultHostFlag (0 or 1)
///                           and its check-algorithm ID.
class WorkLog : public kxhost::CheckProbe {
public:
    void recordCreated(const resultdetail::ResultDetailPtr& record) override {
        events.push_back("record");
        records.push_back(record);
        lastRecord_ = record;
    }
    void messageLookedUp(const std::string& id) override { events.push_back("message " + id); }
    void scopeTested(const edittimecheck::CheckBase&, const VKBlock*) override {
        const resultdetail::ResultDetailPtr record = lastRecord_.lock();
        if (!record) {
            events.push_back("scope");
            return;
        }
        events.push_back(std::string("scope flag=") + (record->resultHostFlag ? "1" : "0") +
                         " algo=" + fl::i18n::to_string(record->checkAlgoId()));
    }

    void clear() {
        events.clear();
        records.clear();
        lastRecord_.reset();
    }

    std::vector<std::string> events;
    std::vector<resultdetail::ResultDetailPtr> records;  // every record made, in order

private:
    boost::weak_ptr<resultdetail::ResultDetail> lastRecord_;
};

/// Puts a WorkLog in place as the runtime's probe for the scope's lifetime.
class ScopedWorkLog {
public:
    ScopedWorkLog() : log_(std::make_shared<WorkLog>()), previous_(kxhost::CheckProbe::replaceInstance(log_)) {}
    ~ScopedWorkLog() { kxhost::CheckProbe::replaceInstance(previous_); }
    ScopedWorkLog(const ScopedWorkLog&) = delete;
    ScopedWorkLog& operator=(const ScopedWorkLog&) = delete;

    WorkLog& operator*() const { return *log_; }
    WorkLog* operator->() const { return log_.get(); }

private:
    std::shared_ptr<WorkLog> log_;
    std::shared_ptr<kxhost::CheckProbe> previous_;
};

/// A check service that notes each fetch of its result collection in a log.
class WatchedService : public edittimecheck::CheckService {
public:
    explicit WatchedService(WorkLog& log) : log_(log) {}
    std::shared_ptr<edittimecheck::ResultCollection> getViolationDB() const override {
        log_.events.push_back("collection");
        return CheckService::getViolationDB();
    }

private:
    WorkLog& log_;
};

}  // namespace kxtest
