#include "plugin/RegisterChecks.hpp"

#include <memory>
#include <string>

#include "edittimecheck/CheckManager.hpp"
#include "plugin/RegistrationTable.hpp"
#include "text/Text.hpp"

void registerChecks() {
    // The package path is built with backslashes by plain concatenation, as
    // on the host's home platform; the host's file test accepts it everywhere.
    const std::u16string separator = fl::i18n::to_ustring("\\");
    const std::u16string root = fl::i18n::to_ustring(svCorvexRoot());
    const std::u16string checkToolFolder = root + separator + u"toolbox" + separator + u"vkcheck" + separator +
                                           u"styleguide" + separator + u"+vkcheck" + separator + u"+orvik";
    // The checks are offered only where their guideline package is installed.
    if (!fl::filesystem::exists(checkToolFolder)) return;

    edittimecheck::CheckManager& manager = edittimecheck::CheckManager::getInstance();
    for (std::size_t row = 0; row < kRegistrationTableSize; ++row) {
        std::shared_ptr<edittimecheck::CheckBase> check(kRegistrationTable[row].make());
        // The manager keeps the only lasting reference; its status is not ours to judge.
        manager.registerCheck(std::move(check), std::string("vkcheck"));
    }
}
