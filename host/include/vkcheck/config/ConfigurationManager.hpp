#pragma once

// The host's check-configuration store: per check ID, input parameters by
// position and by name, check properties as structures, and scope settings.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/Export.hpp"

namespace vkcheck::config {

/// Configuration types are host enumeration values; any integer is a type.
enum CONFIGTYPE : std::int32_t { DEFAULT_CONFIG = 0 };

using StringList = std::vector<std::u16string>;

/// A structured property: either a list of texts or a structure of named
/// members kept in file order. Asking a structure for a member it lacks, or
/// a node for the other form, is a host error.
class KXHOST_API ConfigData {
public:
    using Member = std::pair<std::u16string, std::shared_ptr<ConfigData>>;

    ConfigData() = default;  // an empty structure
    explicit ConfigData(StringList texts);
    explicit ConfigData(std::vector<Member> members);
    virtual ~ConfigData();

    virtual std::shared_ptr<ConfigData> getStructDataProperty(const std::u16string& name) const;
    virtual StringList getStringProperty(const std::u16string& name) const;

    bool isStruct() const noexcept { return isStruct_; }
    const StringList& texts() const noexcept { return texts_; }
    const std::vector<Member>& members() const noexcept { return members_; }

private:
    bool isStruct_ = true;
    StringList texts_;
    std::vector<Member> members_;
};

/// One input parameter: its name and its value, a list of texts or a table.
struct InputParameter {
    std::u16string name;
    StringList value;                      // empty for a table
    std::shared_ptr<ConfigData> table;     // rows as structures; null for texts
};

/// The settings of one check ID.
struct CheckSettings {
    std::vector<InputParameter> inputParameters;
    std::vector<std::string> scopeExclusions;  // block paths, narrow UTF-8
};

/// The configuration of one type. Its operations are virtual so a test can put
/// a failing configuration in place.
class KXHOST_API Configuration {
public:
    Configuration() = default;
    explicit Configuration(std::map<std::string, CheckSettings> checks);
    virtual ~Configuration();

    /// The value list of the parameter at that position; empty when unset.
    virtual const StringList& getInputParameterByIndex(const std::u16string& checkId, int index) const;
    /// The value list of the parameter of that name; empty when unset.
    virtual const StringList& getInputParameterByName(const std::u16string& checkId,
                                                      const std::u16string& name) const;
    /// "InputParameters" → "0", "1", … → "name", "value"; a check ID the
    /// configuration does not hold gives a structure with no parameters.
    virtual std::shared_ptr<ConfigData> getCheckProperties(const std::u16string& checkId) const;

    /// The block paths excluded from a check's scope (narrow check ID).
    virtual const std::vector<std::string>& scopeExclusions(const std::string& checkId) const;
    /// Every check ID the configuration names, in sorted order.
    std::vector<std::string> checkIds() const;

private:
    const CheckSettings* find(const std::u16string& checkId) const;
    std::map<std::string, CheckSettings> checks_;
};

/// The process-wide store of configurations by type.
class KXHOST_API ConfigurationManager {
public:
    virtual ~ConfigurationManager();

    /// The manager; the flag is the host's and is passed through unchanged.
    static ConfigurationManager& getInstance(bool create);

    /// The configuration of a type; an empty one for a type never set.
    virtual std::shared_ptr<Configuration> getConfiguration(CONFIGTYPE type);

    /// The types that have a configuration, in increasing order.
    std::vector<CONFIGTYPE> configurationTypes() const;

    /// Defined by the runtime alone, for its own entry points (filling, emptying, replacing the store).
    struct RuntimeAccess;

private:
    std::map<std::int32_t, std::shared_ptr<Configuration>> configurations_;
};

}  // namespace vkcheck::config
