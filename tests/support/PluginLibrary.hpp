#pragma once

// The built plug-in, opened as the host's framework opens it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace kxtest {

inline const std::string kPluginFile = KXTEST_PLUGIN;

class PluginLibrary {
public:
    PluginLibrary() : handle_(dlopen(kPluginFile.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
        if (!handle_) ADD_FAILURE() << "cannot load " << kPluginFile << ": " << dlerror();
    }
    ~PluginLibrary() {
        if (handle_) dlclose(handle_);
    }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    void* symbol(const std::string& name) const { return handle_ ? dlsym(handle_, name.c_str()) : nullptr; }

    template <class Function>
    Function* function(const std::string& name) const {
        return reinterpret_cast<Function*>(symbol(name));
    }

    /// The text that an exported `const char* const` points to; empty when absent.
    std::string text(const std::string& name) const {
        auto* pointer = static_cast<const char* const*>(symbol(name));
        return pointer && *pointer ? std::string(*pointer) : std::string();
    }

private:
    void* handle_;
};

}  // namespace kxtest
