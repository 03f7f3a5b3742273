#include "Watch.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <cerrno>
#include <iterator>
#include <memory>
#include <set>

#include "kxhost/Model.hpp"
#include "report/Escape.hpp"
#include "text/Text.hpp"

namespace vkcheck::serve {

namespace {

namespace fs = std::filesystem;

/// The text report's line of a violation, its names escaped as the report escapes them.
std::string lineOf(const kxhost::Violation& violation, const kxhost::Model& model) {
    const auto& result = *violation.result;
    std::string check = result.checkId();
    if (violation.leaf && violation.leaf->check != violation.leaf->registered && !violation.leaf->check->subCheckId.empty())
        check += "/" + violation.leaf->check->subCheckId;
    const std::string path = violation.block ? violation.block->fullPath() : model.name();
    return escapeControls(path) + ": " + escapeControls(result.resultId()) + " [" + escapeControls(check) + "] " +
           escapeControls(fl::i18n::to_string(result.description()));
}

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

/// One folder of model files, watched itself while it exists and through its
/// nearest existing ancestor while it does not, so that a folder deleted and
/// made again is watched again.
struct Folder {
    fs::path path;      // absolute
    int self = -1;      // the watch of the folder, -1 while it is missing
    int ancestor = -1;  // while it is missing: the watch of its nearest existing ancestor
};

/// Every watch takes the same mask: inotify keeps one mask per watched inode,
/// and a folder may be another one's ancestor.
constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

/// Watches the folder, or else its nearest existing ancestor; answers whether
/// the folder itself is watched. False with no watch at all when inotify
/// refuses one for another reason than a missing folder.
bool arm(int notify, Folder& folder) {
    folder.self = inotify_add_watch(notify, folder.path.c_str(), kEvents);
    if (folder.self >= 0) {
        folder.ancestor = -1;
        return true;
    }
    if (errno != ENOENT && errno != ENOTDIR) return false;
    for (fs::path above = folder.path.parent_path();; above = above.parent_path()) {
        folder.ancestor = inotify_add_watch(notify, above.c_str(), kEvents);
        if (folder.ancestor >= 0 || above == above.parent_path()) break;
    }
    return false;
}

struct Watched {
    std::string file;
    std::string name;        // the file name within its folder
    std::size_t folder = 0;  // index into the folders
    bool present = false;    // the file was there when last looked at
    std::multiset<std::string> lines;
};

}  // namespace

int watchModels(const std::vector<std::string>& files, const kxhost::CheckSession& session,
                const ViolationFilter& keep, std::ostream& out, std::ostream& err) {
    const FileDescriptor notify(inotify_init1(IN_CLOEXEC));
    if (notify.get() < 0) {
        err << "vkcheck: --watch: inotify is not available\n";
        return 2;
    }
    std::vector<Folder> folders;
    std::vector<Watched> watched;
    for (const std::string& file : files) {
        Watched entry;
        entry.file = file;
        const fs::path path = fs::absolute(file).lexically_normal();
        entry.name = path.filename().string();
        const auto known = std::find_if(folders.begin(), folders.end(),
                                        [&](const Folder& folder) { return folder.path == path.parent_path(); });
        entry.folder = static_cast<std::size_t>(known - folders.begin());
        if (known == folders.end()) {
            Folder folder;
            folder.path = path.parent_path();
            if (!arm(notify.get(), folder) && folder.ancestor < 0) {
                err << "vkcheck: --watch: cannot watch the folder " << escapeControls(folder.path.string()) << " of "
                    << escapeControls(file) << '\n';
                return 2;
            }
            folders.push_back(std::move(folder));
        }
        watched.push_back(std::move(entry));
    }

    auto check = [&](Watched& entry, bool report) {
        std::error_code ignored;
        entry.present = fs::exists(entry.file, ignored);
        std::unique_ptr<kxhost::Model> model;
        try {
            model = kxhost::loadModelFile(entry.file);
        } catch (const std::exception& error) {
            if (report)
                out << "vkcheck: " << escapeControls(error.what()) << " (keeping the last findings)\n" << std::flush;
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
            out << escapeControls(entry.file) << ": " << came.size() << " new, " << gone.size() << " gone, "
                << now.size() << " violation" << (now.size() == 1 ? "" : "s") << '\n'
                << std::flush;
        }
        entry.lines = std::move(now);
    };
    auto removed = [&](Watched& entry) {
        for (const auto& line : entry.lines) out << "- " << line << '\n';
        out << escapeControls(entry.file) << ": deleted, its " << entry.lines.size() << " violation"
            << (entry.lines.size() == 1 ? "" : "s") << " removed; checked again when it is back\n"
            << std::flush;
        entry.lines.clear();
        entry.present = false;
    };
    for (Watched& entry : watched) check(entry, false);  // the report before this printed them
    out << "vkcheck: watching " << watched.size() << " model file" << (watched.size() == 1 ? "" : "s")
        << " for changes\n"
        << std::flush;

    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(notify.get(), buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            err << "vkcheck: --watch: reading file events failed\n";
            return 2;
        }
        std::vector<char> touched(watched.size(), 0);
        bool rearm = false;
        auto collect = [&](const char* data, ssize_t size) {
            for (ssize_t offset = 0; offset < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(data + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    std::fill(touched.begin(), touched.end(), 1);  // events were lost: look at every file
                    rearm = true;
                    continue;
                }
                // A folder that went (IN_IGNORED follows its deletion) or moved away no longer holds the models.
                const bool lost = event->mask & (IN_IGNORED | IN_MOVE_SELF);
                if (event->mask & IN_MOVE_SELF) inotify_rm_watch(notify.get(), event->wd);
                for (Folder& folder : folders) {
                    if (lost && folder.self == event->wd) folder.self = -1;
                    if (lost && folder.ancestor == event->wd) folder.ancestor = -1;
                    if (folder.self < 0) rearm = true;  // any event may be the folder coming back
                }
                const std::string name = event->len ? event->name : "";
                for (std::size_t i = 0; i < watched.size(); ++i) {
                    const Folder& folder = folders[watched[i].folder];
                    if ((folder.self == event->wd && watched[i].name == name) || (lost && folder.self < 0))
                        touched[i] = 1;
                }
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
        if (rearm)
            for (std::size_t f = 0; f < folders.size(); ++f)
                if (folders[f].self < 0 && arm(notify.get(), folders[f]))
                    for (std::size_t i = 0; i < watched.size(); ++i)
                        if (watched[i].folder == f) touched[i] = 1;  // what came with the folder
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (!touched[i]) continue;
            std::error_code ignored;
            if (fs::exists(watched[i].file, ignored))
                check(watched[i], true);
            else if (watched[i].present)
                removed(watched[i]);
        }
    }
}

}  // namespace vkcheck::serve
