#pragma once

// A watcher of the work the runtime does for a check block by block: the
// records it makes, the messages it looks up and the scope tests it answers.
// The runtime's own watcher does nothing; a test puts a counting one in place
// to pin that a check does this work for every block it is handed.

#include <memory>
#include <string>

#include "hostapi/Export.hpp"
#include "resultdetail/ResultDetail.hpp"

class VKBlock;

namespace edittimecheck {
class CheckBase;
}  // namespace edittimecheck

namespace kxhost {

class KXHOST_API CheckProbe {
public:
    virtual ~CheckProbe();

    static CheckProbe& getInstance();
    /// Puts another watcher in place (null: the runtime's own); returns the one it replaces.
    static std::shared_ptr<CheckProbe> replaceInstance(std::shared_ptr<CheckProbe> probe);

    /// `resultdetail::createResult` made this record.
    virtual void recordCreated(const resultdetail::ResultDetailPtr&) {}
    /// A message text was looked up in the catalogs by this ID.
    virtual void messageLookedUp(const std::string&) {}
    /// The check's scope settings were tested against the block.
    virtual void scopeTested(const edittimecheck::CheckBase&, const VKBlock*) {}
};

}  // namespace kxhost
