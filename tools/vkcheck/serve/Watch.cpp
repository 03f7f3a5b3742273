#include "Watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <cerrno>
#include <iterator>
#include <memory>
#include <set>

#include "kxhost/Model.hpp"
#include "text/Text.hpp"

namespace vkcheck::serve {

namespace {

namespace fs = std::filesystem;

std::string oneLine(std::string text) {
    for (auto& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

/// The text report's line of a violation.
std::string lineOf(const kxhost::Violation& violation, const kxhost::Model& model) {
    const auto& result = *violation.result;
    std::string check = result.checkId();
    if (violation.leaf && violation.leaf->check != violation.leaf->registered && !violation.leaf->check->subCheckId.empty())
        check += "/" + violation.leaf->check->subCheckId;
    const std::string path = violation.block ? violation.block->fullPath() : model.name();
    return oneLine(path) + ": " + result.resultId() + " [" + check + "] " +
           oneLine(fl::i18n::to_string(result.description()));
}

struct Watched {
    std::string file;
    std::string name;  // the file name within its folder
    int folder = -1;   // the inotify watch of its folder
    std::multiset<std::string> lines;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

int watchModels(const std::vector<std::string>& files, const kxhost::CheckSession& session,
                const ViolationFilter& keep, std::ostream& out, std::ostream& err) {
    const FileDescriptor notify(inotify_init1(IN_CLOEXEC));
    if (notify.get() < 0) {
        err << "vkcheck: --watch: inotify is not available\n";
        return 2;
    }
    std::vector<Watched> watched;
    for (const std::string& file : files) {
        Watched entry;
        entry.file = file;
        const fs::path path(file);
        entry.name = path.filename().string();
        const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
        entry.folder = inotify_add_watch(notify.get(), folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
        if (entry.folder < 0) {
            err << "vkcheck: --watch: cannot watch the folder " << folder << " of " << file << '\n';
            return 2;
        }
        watched.push_back(std::move(entry));
    }

    auto check = [&](Watched& entry, bool report) {
        std::unique_ptr<kxhost::Model> model;
        try {
            model = kxhost::loadModelFile(entry.file);
        } catch (const std::exception& error) {
            if (report) out << "vkcheck: " << error.what() << " (keeping the last findings)\n" << std::flush;
            return;
        }
        std::multiset<std::string> now;
        const kxhost::WalkResult result = session.walk(*model);
        for (const auto& violation : result.violations)
            if (!keep || keep(violation)) now.insert(lineOf(violation, *model));
        if (report) {
            std::vector<std::string> gone, came;
            std::set_difference(entry.lines.begin(), entry.lines.end(), now.begin(), now.end(), std::back_inserter(gone));
            std::set_difference(now.begin(), now.end(), entry.lines.begin(), entry.lines.end(), std::back_inserter(came));
            for (const auto& line : gone) out << "- " << line << '\n';
            for (const auto& line : came) out << "+ " << line << '\n';
            out << entry.file << ": " << came.size() << " new, " << gone.size() << " gone, " << now.size()
                << " violation" << (now.size() == 1 ? "" : "s") << '\n'
                << std::flush;
        }
        entry.lines = std::move(now);
    };
    for (Watched& entry : watched) check(entry, false);  // the report before this printed them

    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(notify.get(), buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            err << "vkcheck: --watch: reading file events failed\n";
            return 2;
        }
        std::vector<char> changed(watched.size(), 0);
        auto collect = [&](const char* data, ssize_t size) {
            for (ssize_t offset = 0; offset < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(data + offset);
                const std::string name = event->len ? event->name : "";
                for (std::size_t i = 0; i < watched.size(); ++i)
                    if (watched[i].folder == event->wd && watched[i].name == name) changed[i] = 1;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        };
        collect(buffer, n);
        // A save often comes as several events; take them all before checking again.
        pollfd more{notify.get(), POLLIN, 0};
        while (::poll(&more, 1, 50) > 0) {
            const ssize_t extra = ::read(notify.get(), buffer, sizeof buffer);
            if (extra <= 0) break;
            collect(buffer, extra);
        }
        for (std::size_t i = 0; i < watched.size(); ++i)
            if (changed[i]) check(watched[i], true);
    }
}

}  // namespace vkcheck::serve
