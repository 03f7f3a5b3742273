// `vkcheck serve` and `vkcheck --watch` as a client sees them: another
// process, spoken to over pipes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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

#include "HostileFrames.hpp"
#include "ModelGenerator.hpp"
#include "support/RunProcess.hpp"
#include "support/Sanitizers.hpp"
#include "support/Texts.hpp"

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

/// A child process with pipes on its standard input and output; `addressSpace`
/// (bytes, 0: none) limits it from before its program starts.
class Child {
public:
    explicit Child(const std::vector<std::string>& arguments, rlim_t addressSpace = 0) {
        int in[2], out[2];
        // Not inherited by another child: a server whose input another holds open never sees its end.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        // The argument array is built before fork(). Some tests run several threads, and in a
        // process forked from one of them a lock held by another thread, such as the allocator's,
        // stays held. So the child branch makes plain system calls up to execv and allocates
        // nothing.
        kxtest::Argv argv(KXTEST_VKCHECK, arguments);
        pid_ = fork();
        if (pid_ == 0) {
            // dup2 clears the close-on-exec flag on the copy, so the two standard streams survive
            // execv although both pipes were opened with O_CLOEXEC.
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            // Soft and hard limit are equal, so the program cannot raise its own bound. If
            // setrlimit fails, execv is skipped and the child ends with 127: a test that asks for
            // a limit does not run without it.
            const rlimit bound{addressSpace, addressSpace};
            if (addressSpace == 0 || setrlimit(RLIMIT_AS, &bound) == 0) execv(KXTEST_VKCHECK, argv.data());
            // _exit rather than exit, because the child holds copies of the test process's stdio
            // buffers and exit handlers, which must not be flushed or run twice.
            _exit(127);
        }
        // The parent gives up the child's ends. While it held out[1] itself, a read from
        // fromChild_ would not report the end of output after the child had gone.
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    // Cleans up after a test that an ASSERT left early: a child not yet waited for is killed and
    // reaped. The check of reaped_ matters because the system may give a reaped pid to another
    // process, which the kill would then hit.
    ~Child() {
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // A pipe may take part of the bytes at a time, so the loop goes on from what was accepted. It
    // blocks while the pipe is full, so a large message needs a child that is reading.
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
        // One deadline covers the whole call, however many reads it takes; a child that keeps
        // printing without completing the condition cannot extend it.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The condition is asked before the first poll, because the text kept from an earlier read
        // may already satisfy it, and then no further output may be coming.
        while (!complete(read_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{fromChild_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[65536];
            // One read returns whatever has arrived: part of a message, or several at once. What
            // lies beyond the wanted part stays in read_ for the next call.
            const ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
            if (n <= 0) return complete(read_);
            read_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // The reference is mutable so that callers can remove what they have dealt with. Text left in
    // place would satisfy a later readUntil that looks for the same words.
    std::string& text() { return read_; }

    // The descriptor is set to -1 so that the destructor does not close the same number again,
    // which another thread may have been given for its own file meanwhile.
    void closeInput() {
        close(toChild_);
        toChild_ = -1;
    }
    void stop() { kill(pid_, SIGTERM); }
    // Blocks without a time limit until the child ends, so the child must have been given a reason
    // to end. A child killed by a signal gives -1, which no exit status can equal.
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
    // The child is held by reference and must outlive the client.
    explicit Client(Child& child) : child_(child) {}

    void send(const Json& message) { ASSERT_TRUE(child_.write(kxtest::framed(message.dump()))); }

    /// The next message the server sent.
    Json receive() {
        // The condition below sets both values as a side effect, and they hold for the message
        // once readUntil has returned true. For "Content-Length: 17" the blank line is found at
        // 18, so the body starts at 18 + 4 = 22 and the message is complete at 39 bytes.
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
            // The failure is recorded without leaving the function, since ASSERT macros need a
            // void one. The caller gets a null value, in which contains("result") is false.
            ADD_FAILURE() << "no message from the server; read: " << child_.text();
            return Json();
        }
        Json message = Json::parse(child_.text().substr(start, length));
        // One message is cut off and the rest kept: an answer and the notification after it can
        // arrive in the same read.
        child_.text().erase(0, start + length);
        return message;
    }

    // Returns the next message whatever its id. A notification still waiting must therefore be
    // taken with receive() first, or it would be mistaken for this request's answer.
    Json request(int id, const std::string& method, Json params) {
        send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
        return receive();
    }

private:
    Child& child_;
};

TEST(ServeProcess, ASessionOverPipesGivesTheFindingsOfTheJsonReport) {
    // The one-shot report serves as the reference for the session below. It has to end with status
    // 1 and still print its JSON.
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
    // The session's findings carry an ID that the report's violations lack. With it removed the
    // two arrays must be equal, order included.
    for (Json& finding : findings) finding.erase("id");
    EXPECT_EQ(findings, expected);

    // An edit: the answer, then the notification.
    const Json edited = client.request(
        3, "model/edit",
        {{"model", "m1"}, {"edits", {{{"op", "rename"}, {"block", "demo/Controller/in_speed"}, {"name", "in speed"}}}}});
    ASSERT_TRUE(edited.contains("result")) << edited.dump();
    // The notification must be read here, or the next request() would return it.
    const Json note = client.receive();
    EXPECT_EQ(note["method"], "model/findingsChanged");
    bool named = false;
    for (const Json& added : note["params"]["added"]) named = named || added["block"] == "demo/Controller/in speed";
    EXPECT_TRUE(named) << note.dump();

    // A broken frame and a bad request: errors, and the server answers the next one.
    ASSERT_TRUE(child.write("Content-Length: nope\r\n\r\n"));
    // The broken header has no usable length, so the server has to find the next frame by itself;
    // -32700 is JSON-RPC's parse error. The request after it names m7, which this session did not
    // open.
    EXPECT_EQ(client.receive()["error"]["code"], -32700);
    EXPECT_EQ(client.request(4, "model/edit", {{"model", "m7"}, {"edits", Json::array()}})["error"]["code"], -32001);
    EXPECT_TRUE(client.request(5, "shutdown", Json::object())["result"].is_null());
    // A notification has no id and gets no answer, so its effect shows in the exit status: 0 here
    // after shutdown, against 1 in the next test, where input ends without one.
    client.send(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
    EXPECT_EQ(child.wait(), 0);
}

TEST(ServeProcess, TheEndOfInputWithoutShutdownEndsWithStatusOne) {
    Child child({"serve"});
    child.closeInput();
    EXPECT_EQ(child.wait(), 1);
}

TEST(ServeProcess, TwoServersSavingOneFileNeverLeaveItTorn) {
    // The process ID in the name keeps test runs going on at the same time out of each other's
    // folders.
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
    // The target exists in full before any saver starts, so the reader's first look already finds
    // valid JSON.
    fs::copy_file(model, target);

    constexpr int kSaves = 60;
    // Counts the savers still at work; the reading loop below ends when both have taken off their
    // one.
    std::atomic<int> saving{2};
    auto saver = [&](int id) {
        Child child({"serve"});
        Client client(child);
        // EXPECT and not ASSERT in this lambda: an ASSERT would return before the counter is
        // lowered, and the reading loop would not end.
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
    // The main thread reads as fast as it can while both servers save. accept() checks the syntax
    // without throwing, and an empty text is not JSON either, so a file caught just after
    // truncation counts as torn.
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
    // The two names are generated.json and saved.json. A temporary file left behind by a save
    // would make a third.
    EXPECT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    fs::remove_all(folder);
}

TEST(ServeProcess, WithinTwoGibibytesOfAddressSpaceEveryHostileFrameIsAnsweredAndTheModelStays) {
    if (!kxtest::kMemoryIsBounded) GTEST_SKIP() << "a sanitizer's allocator reserves more address space than the limit";
    // A request limit above the default, so that bodies whose trees would not fit get through the framing.
    constexpr std::size_t kLimit = std::size_t{128} << 20;
    // The cast comes before the shift because 2 << 30 does not fit an int.
    Child child({"serve", "--max-request-bytes", std::to_string(kLimit)}, rlim_t{2} << 30);
    Client client(child);
    ASSERT_TRUE(client.request(1, "initialize", Json::object()).contains("result"));
    const Json opened = client.request(2, "model/open", {{"file", KXTEST_DEMO_MODEL}});
    ASSERT_TRUE(opened.contains("result")) << opened.dump();

    std::vector<kxtest::HostileFrame> frames = kxtest::hostileFrames(kLimit);
    // Each ",{}" costs three bytes of body but a whole value in the tree, so 60 MiB hold about 21
    // million objects. At 16 to 22 bytes per byte the trees take roughly 960 to 1320 MiB, and 1600
    // to 2200 MiB for the 100 MiB body, against a limit of 2048.
    for (const std::size_t mebibytes : {60, 100}) {  // trees of 16 to 22 bytes per byte of body
        std::string wide = "[{}";
        wide.reserve(mebibytes << 20);
        while (wide.size() + 3 < (mebibytes << 20)) wide += ",{}";
        // The code 0 tells the loop below to accept either of two error codes, and 20 is the id
        // the refusal must carry. The closing bracket of the array is added here.
        frames.push_back({std::to_string(mebibytes) + " MiB of [{},…]",
                          kxtest::framed(kxtest::requestText(20, "model/findings", R"({"x":)" + wide + "]}")), 0, 20, ""});
    }
    int next = 100;
    for (const kxtest::HostileFrame& frame : frames) {
        SCOPED_TRACE(frame.what);
        const int valid = next++;
        // The valid request follows in the same write, so the server can answer it only if it has
        // found exactly where the hostile frame ends.
        ASSERT_TRUE(child.write(frame.bytes + kxtest::framed(kxtest::requestText(valid, "model/findings", R"({"model":"m1"})"))));
        const Json refused = client.receive();
        ASSERT_TRUE(refused.contains("error")) << refused.dump();
        EXPECT_EQ(refused["id"], frame.id);
        if (frame.code != 0) {
            EXPECT_EQ(refused["error"]["code"], frame.code) << refused.dump();
            EXPECT_NE(refused["error"]["message"].get<std::string>().find(frame.message), std::string::npos)
                << refused.dump();
        } else {  // refused as too large a tree, or out of memory while it was read
            EXPECT_TRUE(refused["error"]["code"] == -32600 || refused["error"]["code"] == -32603) << refused.dump();
        }
        // The second answer must repeat the findings given at opening, which shows that the
        // refusal did not cost the session its model.
        const Json answer = client.receive();
        EXPECT_EQ(answer["id"], valid);
        ASSERT_TRUE(answer.contains("result")) << answer.dump();
        EXPECT_EQ(answer["result"]["findings"], opened["result"]["findings"]);
    }
    EXPECT_TRUE(client.request(next, "shutdown", Json::object())["result"].is_null());
    client.send(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
    EXPECT_EQ(child.wait(), 0);
}

/// Whether the text read so far holds `part`.
auto printed(const std::string& part) {
    // The text is captured by value, because callers pass temporaries. The search covers
    // everything kept so far, so text() has to be cleared before waiting for a line that was
    // printed before.
    return [part](const std::string& text) { return text.find(part) != std::string::npos; };
}

TEST(Watch, AChangedFileIsCheckedAgainAndOnlyTheChangeIsPrinted) {
    const fs::path folder = fs::temp_directory_path() / ("kx-watch-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path model = folder / "model.json";
    fs::copy_file(KXTEST_DEMO_MODEL, model, fs::copy_options::overwrite_existing);

    Child child({"--watch", model.string()});
    // The first report is the text report; the watch says when it is in place.
    ASSERT_TRUE(child.readUntil(printed("vkcheck: watching 1 model file for changes\n"))) << child.text();
    child.text().clear();

    // An editor that writes a new file and renames it over the old one.
    std::ifstream in(model);
    std::stringstream original;
    original << in.rdbuf();
    std::string changed = original.str();
    const std::string from = "\"in__torque\"", to = "\"in_torque\"";
    // Without this check a missing name would make replace() throw. The quotes belong to the
    // pattern, so a longer name that merely contains it is not matched.
    ASSERT_NE(changed.find(from), std::string::npos);
    changed.replace(changed.find(from), from.size(), to);
    {
        std::ofstream out(folder / "model.json.tmp");
        out << changed;
    }
    // A rename within one folder swaps the file in one step, so the watch cannot read a
    // half-written model.
    fs::rename(folder / "model.json.tmp", model);

    // The summary line is taken as the end of the report: the lines with + and - checked below
    // must have come before it.
    ASSERT_TRUE(child.readUntil([](const std::string& text) { return text.find(" gone, ") != std::string::npos; }))
        << child.text();
    const std::string printed = child.text();
    // The name rule's finding goes; the parameter rule's finding stays but names the block by its new path.
    EXPECT_NE(printed.find("- demo/Controller/in__torque: jc_0211_e "), std::string::npos) << printed;
    EXPECT_NE(printed.find("- demo/Controller/in__torque: jc_0081 "), std::string::npos) << printed;
    EXPECT_NE(printed.find("+ demo/Controller/in_torque: jc_0081 "), std::string::npos) << printed;
    // The demo model starts with 36 violations; two go and one comes, which leaves 35.
    EXPECT_NE(printed.find(model.string() + ": 1 new, 2 gone, 35 violations"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("demo/Controller/9in"), std::string::npos) << "an unchanged finding was printed";

    // A broken save is reported and the last findings kept.
    child.text().clear();
    {
        std::ofstream out(model);
        out << "{ broken";
    }
    // The condition is written out because the local string hides the helper named printed from
    // here on.
    ASSERT_TRUE(child.readUntil([](const std::string& text) { return text.find("keeping") != std::string::npos; }))
        << child.text();
    EXPECT_NE(child.text().find(model.string()), std::string::npos);
    child.stop();
    child.wait();
    fs::remove_all(folder);
}

TEST(Watch, ADeletedModelIsReportedAndAFolderMadeAgainIsWatchedAgain) {
    const fs::path folder = fs::temp_directory_path() / ("kx-watch-gone-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path model = folder / "model.json";
    fs::copy_file(KXTEST_DEMO_MODEL, model);
    Child child({"--watch", model.string()});
    ASSERT_TRUE(child.readUntil(printed("vkcheck: watching 1 model file"))) << child.text();
    child.text().clear();

    fs::remove(model);
    // The summary has to count every violation of the demo model, and the single findings must be
    // listed as gone too.
    ASSERT_TRUE(child.readUntil(printed(model.string() + ": deleted, its 36 violations removed"))) << child.text();
    EXPECT_NE(child.text().find("- demo/Controller/in__torque: jc_0211_e "), std::string::npos) << child.text();
    child.text().clear();

    // Back in the same folder: checked again, every finding new.
    fs::copy_file(KXTEST_DEMO_MODEL, model);
    // All 36 count as new, so nothing from before the deletion may be held against the file that
    // came back.
    ASSERT_TRUE(child.readUntil(printed(model.string() + ": 36 new, 0 gone, 36 violations"))) << child.text();
    child.text().clear();

    // The folder deleted with the model and made again.
    fs::remove_all(folder);
    ASSERT_TRUE(child.readUntil(printed(model.string() + ": deleted, its 36 violations removed"))) << child.text();
    child.text().clear();
    // A folder made again under the old path is a different directory to the system, so a watch on
    // the old one would not report what happens in it.
    fs::create_directories(folder);
    fs::copy_file(KXTEST_DEMO_MODEL, model);
    ASSERT_TRUE(child.readUntil(printed(model.string() + ": 36 new, 0 gone, 36 violations"))) << child.text();
    child.text().clear();

    // And it is still watched after that.
    fs::remove(model);
    ASSERT_TRUE(child.readUntil(printed(model.string() + ": deleted, its 36 violations removed"))) << child.text();
    child.stop();
    child.wait();
    fs::remove_all(folder);
}

TEST(Watch, NamesAreShownWithTheirControlCharactersEscaped) {
    const fs::path folder = fs::temp_directory_path() / ("kx-watch-names-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path model = folder / "model.json";
    // Written beside the model and renamed, so the watch sees whole files. The unnamed stream is
    // closed at the end of its statement, before the rename.
    auto write = [&](const std::string& name) {
        const Json blocks = Json::array({{{"name", name}, {"type", "Subsystem"}, {"typeCode", 139}, {"blocks", Json::array()}}});
        std::ofstream(folder / "next.json") << Json{{"name", "m"}, {"blocks", blocks}}.dump();
        fs::rename(folder / "next.json", model);
    };
    write("plain");
    Child child({"--watch", model.string()});
    ASSERT_TRUE(child.readUntil(printed("vkcheck: watching 1 model file"))) << child.text();
    child.text().clear();

    // Retitle the window, ring the bell, clear the screen (C1 CSI), reverse the line.
    write("x\x1b]0;owned\x07\xc2\x9b" "2J\xe2\x80\xae_\n");
    ASSERT_TRUE(child.readUntil(printed(" gone, "))) << child.text();
    const std::string text = child.text();
    // The two raw bytes C2 9B are the UTF-8 form of U+009B and E2 80 AE that of U+202E, so they
    // must appear as one escape per character, not per byte. In the literal above, the string is
    // split before 2J because a hex escape would take the 2 as another digit.
    EXPECT_NE(text.find("+ m/x\\x1B]0;owned\\x07\\u009B2J\\u202E_\\n: "), std::string::npos) << text;
    // The newline is not in this list, since the output has line ends of its own.
    for (const std::string raw : {"\x1b", "\x07", "\xc2\x9b", "\xe2\x80\xae"})
        EXPECT_EQ(text.find(raw), std::string::npos) << "raw in the watch's output";
    child.stop();
    child.wait();
    fs::remove_all(folder);
}

TEST(ServeProcess, OpenGivesTheSameFindingsOnOneThreadAndOnSeveral) {
    const fs::path model = fs::temp_directory_path() / ("kx-serve-jobs-" + std::to_string(getpid()) + ".json");
    {
        std::ofstream out(model);
        kxbench::writeModel(out, kxbench::ModelShape{5000, 9, "gen", 5});
    }
    // Each call starts a fresh server and sends the same ids and path, so whole answers can be
    // compared, not just their findings.
    auto opened = [&](const char* jobs) {
        Child child({"serve", "-j", jobs});
        Client client(child);
        EXPECT_TRUE(client.request(1, "initialize", Json::object()).contains("result"));
        Json answer = client.request(2, "model/open", {{"file", model.string()}});
        client.send(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
        child.wait();
        return answer;
    };
    const Json one = opened("1");
    ASSERT_TRUE(one.contains("result")) << one.dump();
    // Guards against an empty comparison: two servers that found nothing would agree as well.
    EXPECT_GT(one["result"]["findings"].size(), 1000u);
    EXPECT_EQ(opened("6"), one);
    fs::remove(model);
}

}  // namespace
