// `vkcheck serve` and `vkcheck --watch` as a client sees them: another
// process, spoken to over pipes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ModelGenerator.hpp"
#include "support/RunProcess.hpp"
#include "support/Texts.hpp"

extern char** environ;

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

/// A child process with pipes on its standard input and output.
class Child {
public:
    explicit Child(const std::vector<std::string>& arguments) {
        int in[2], out[2];
        // Not inherited by another child: a server whose input another holds open never sees its end.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args{KXTEST_VKCHECK};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, KXTEST_VKCHECK, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Child() {
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(toChild_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    /// Reads until `complete` says the text read so far is enough, or the time is up.
    template <class Complete>
    bool readUntil(Complete&& complete, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!complete(read_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{fromChild_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[65536];
            const ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
            if (n <= 0) return complete(read_);
            read_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    std::string& text() { return read_; }

    void closeInput() {
        close(toChild_);
        toChild_ = -1;
    }
    void stop() { kill(pid_, SIGTERM); }
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    bool reaped_ = false;
    std::string read_;
};

/// A client of the framed protocol.
class Client {
public:
    explicit Client(Child& child) : child_(child) {}

    void send(const Json& message) {
        const std::string body = message.dump();
        ASSERT_TRUE(child_.write("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    }

    /// The next message the server sent.
    Json receive() {
        std::size_t length = 0, start = 0;
        auto complete = [&](const std::string& text) {
            const std::size_t end = text.find("\r\n\r\n");
            if (end == std::string::npos) return false;
            const std::string header = text.substr(0, end);
            length = std::stoul(header.substr(header.find(':') + 1));
            start = end + 4;
            return text.size() >= start + length;
        };
        if (!child_.readUntil(complete)) {
            ADD_FAILURE() << "no message from the server; read: " << child_.text();
            return Json();
        }
        Json message = Json::parse(child_.text().substr(start, length));
        child_.text().erase(0, start + length);
        return message;
    }

    Json request(int id, const std::string& method, Json params) {
        send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
        return receive();
    }

private:
    Child& child_;
};

TEST(ServeProcess, ASessionOverPipesGivesTheFindingsOfTheJsonReport) {
    const kxtest::ProcessResult report = kxtest::runProcess(KXTEST_VKCHECK, {"--format", "json", KXTEST_DEMO_MODEL});
    ASSERT_EQ(report.status, 1) << report.err;
    const Json expected = Json::parse(report.out)["models"][0]["violations"];

    Child child({"serve"});
    Client client(child);
    const Json init = client.request(1, "initialize", Json::object());
    ASSERT_TRUE(init.contains("result")) << init.dump();
    const Json opened = client.request(2, "model/open", {{"file", KXTEST_DEMO_MODEL}});
    ASSERT_TRUE(opened.contains("result")) << opened.dump();
    Json findings = opened["result"]["findings"];
    for (Json& finding : findings) finding.erase("id");
    EXPECT_EQ(findings, expected);

    // An edit: the answer, then the notification.
    const Json edited = client.request(
        3, "model/edit",
        {{"model", "m1"}, {"edits", {{{"op", "rename"}, {"block", "demo/Controller/in_speed"}, {"name", "in speed"}}}}});
    ASSERT_TRUE(edited.contains("result")) << edited.dump();
    const Json note = client.receive();
    EXPECT_EQ(note["method"], "model/findingsChanged");
    bool named = false;
    for (const Json& added : note["params"]["added"]) named = named || added["block"] == "demo/Controller/in speed";
    EXPECT_TRUE(named) << note.dump();

    // A broken frame and a bad request: errors, and the server answers the next one.
    ASSERT_TRUE(child.write("Content-Length: nope\r\n\r\n"));
    EXPECT_EQ(client.receive()["error"]["code"], -32700);
    EXPECT_EQ(client.request(4, "model/edit", {{"model", "m7"}, {"edits", Json::array()}})["error"]["code"], -32001);
    EXPECT_TRUE(client.request(5, "shutdown", Json::object())["result"].is_null());
    client.send(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
    EXPECT_EQ(child.wait(), 0);
}

TEST(ServeProcess, TheEndOfInputWithoutShutdownEndsWithStatusOne) {
    Child child({"serve"});
    child.closeInput();
    EXPECT_EQ(child.wait(), 1);
}

TEST(ServeProcess, TwoServersSavingOneFileNeverLeaveItTorn) {
    const fs::path folder = fs::temp_directory_path() / ("kx-serve-saves-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path model = folder / "generated.json";
    {
        std::ofstream out(model);
        kxbench::ModelShape shape;
        shape.blocks = 2000;
        kxbench::writeModel(out, shape);
    }
    const fs::path target = folder / "saved.json";
    fs::copy_file(model, target);

    constexpr int kSaves = 60;
    std::atomic<int> saving{2};
    auto saver = [&](int id) {
        Child child({"serve"});
        Client client(child);
        EXPECT_TRUE(client.request(1, "initialize", Json::object()).contains("result"));
        EXPECT_TRUE(client.request(2, "model/open", {{"file", model.string()}, {"findings", false}}).contains("result"));
        for (int save = 0; save < kSaves; ++save) {
            const Json answer = client.request(3 + save, "model/save", {{"model", "m1"}, {"file", target.string()}});
            EXPECT_TRUE(answer.contains("result")) << "server " << id << ", save " << save << ": " << answer.dump();
        }
        saving -= 1;
        child.closeInput();
        child.wait();
    };
    std::thread first(saver, 1), second(saver, 2);
    int reads = 0, torn = 0;
    while (saving > 0) {
        const std::string text = kxtest::slurp(target);
        ++reads;
        if (!Json::accept(text)) ++torn;
    }
    first.join();
    second.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_TRUE(Json::accept(kxtest::slurp(target)));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    fs::remove_all(folder);
}

TEST(Watch, AChangedFileIsCheckedAgainAndOnlyTheChangeIsPrinted) {
    const fs::path folder = fs::temp_directory_path() / ("kx-watch-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path model = folder / "model.json";
    fs::copy_file(KXTEST_DEMO_MODEL, model, fs::copy_options::overwrite_existing);

    Child child({"--watch", model.string()});
    // The first report is the text report; its summary line ends it.
    ASSERT_TRUE(child.readUntil([](const std::string& text) { return text.find("violation") != std::string::npos &&
                                                                       text.back() == '\n'; }))
        << child.text();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    child.text().clear();

    // An editor that writes a new file and renames it over the old one.
    std::ifstream in(model);
    std::stringstream original;
    original << in.rdbuf();
    std::string changed = original.str();
    const std::string from = "\"in__torque\"", to = "\"in_torque\"";
    ASSERT_NE(changed.find(from), std::string::npos);
    changed.replace(changed.find(from), from.size(), to);
    {
        std::ofstream out(folder / "model.json.tmp");
        out << changed;
    }
    fs::rename(folder / "model.json.tmp", model);

    ASSERT_TRUE(child.readUntil([](const std::string& text) { return text.find(" gone, ") != std::string::npos; }))
        << child.text();
    const std::string printed = child.text();
    // The name rule's finding goes; the parameter rule's finding stays but names the block by its new path.
    EXPECT_NE(printed.find("- demo/Controller/in__torque: jc_0211_e "), std::string::npos) << printed;
    EXPECT_NE(printed.find("- demo/Controller/in__torque: jc_0081 "), std::string::npos) << printed;
    EXPECT_NE(printed.find("+ demo/Controller/in_torque: jc_0081 "), std::string::npos) << printed;
    EXPECT_NE(printed.find(model.string() + ": 1 new, 2 gone, 35 violations"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("demo/Controller/9in"), std::string::npos) << "an unchanged finding was printed";

    // A broken save is reported and the last findings kept.
    child.text().clear();
    {
        std::ofstream out(model);
        out << "{ broken";
    }
    ASSERT_TRUE(child.readUntil([](const std::string& text) { return text.find("keeping") != std::string::npos; }))
        << child.text();
    EXPECT_NE(child.text().find(model.string()), std::string::npos);
    child.stop();
    child.wait();
    fs::remove_all(folder);
}

}  // namespace
