#pragma once

// The host's message catalogs. A message ID is narrow text
// "component:catalog:key"; arguments fill {0}, {1}, … and are never
// themselves interpreted.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/variant.hpp>

#include "hostapi/Export.hpp"

namespace resource_core {

using MessageArgument = boost::variant<std::int64_t, std::string, std::u16string>;
using MessageArguments = std::vector<MessageArgument>;

/// A message ID with its arguments, not yet resolved to text.
class KXHOST_API BaseMsgID {
public:
    BaseMsgID(std::string id, MessageArguments arguments);
    virtual ~BaseMsgID();
    const std::string& id() const noexcept { return id_; }
    const MessageArguments& arguments() const noexcept { return arguments_; }

private:
    std::string id_;
    MessageArguments arguments_;
};

}  // namespace resource_core

namespace fl::i18n {

class KXHOST_API KxLocale {
public:
    explicit KxLocale(std::string name) : name_(std::move(name)) {}
    /// The locale that messages are shown in (vkcheck --locale).
    static const KxLocale& global();
    static void setGlobal(const std::string& name);
    const std::string& name() const noexcept { return name_; }

private:
    std::string name_;
};

class KXHOST_API MessageCatalog {
public:
    /// The message's text in that locale, arguments filled in. An ID that no
    /// catalog holds is a host error.
    static std::u16string get_message(const resource_core::BaseMsgID& message, const KxLocale& locale);
};

}  // namespace fl::i18n

class KXHOST_API MutableBaseMsgID {
public:
    /// The text of a message in the global locale. With `fallBackToDefault`
    /// true, a message missing from the global locale is taken from "en".
    static std::u16string getMessageFromCatalog(const std::string& id,
                                                const resource_core::MessageArguments& arguments,
                                                bool fallBackToDefault);
    static std::shared_ptr<resource_core::BaseMsgID> getBaseMsgIDPtr(
        const std::string& id, const resource_core::MessageArguments& arguments);
};
