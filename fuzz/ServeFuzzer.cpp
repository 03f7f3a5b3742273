// The edit-time server: arbitrary bytes as its framed input, on a model it
// has open. It must never crash or hang, and after every input the model must
// be whole and its findings those of a full walk.
//
// Each input runs against a fresh copy of a small model; the text "m1" in
// the input names it whatever its ID is.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kxhost/ModelEditor.hpp"
#include "serve/Server.hpp"

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kModel = R"({"name": "demo", "blocks": [
  {"name": "Controller", "type": "Subsystem", "typeCode": 139, "blocks": [
    {"name": "in_speed", "type": "PortIn", "typeCode": 70, "intParams": {"8": 1},
     "port": {"composite": true, "portName": "bus", "element": "a.b"}},
    {"name": "_out", "type": "PortOut", "typeCode": 71},
    {"name": "sel", "type": "Selector", "typeCode": 90, "attributeCode": 1,
     "params": {"DataPortOrder": "Specify indices", "Inputs": "1", "DataPortForDefault": "Last data port",
                "DiagnosticForDefault": "Error"}},
    {"name": "prod", "type": "Product", "typeCode": 104, "params": {"Inputs": "**/"}},
    {"name": "chart", "type": "Subsystem", "typeCode": 139, "chart": true, "blocks": [
      {"name": "inner__x", "type": "Gain", "typeCode": 5, "graphics": {"showName": true, "namePlacement": 1}}]}]},
  {"name": "cond", "type": "Chooser", "typeCode": 141, "params": {"Criteria": "u1 > 0"}, "inputPortDataTypes": [0, 2]},
  {"name": "for", "type": "Subsystem", "typeCode": 139, "graphics": {"showName": true, "maskType": "Filter"}}]})";

std::string answers;  // what the server sent for the current input

std::unique_ptr<vkcheck::serve::Server> server;

void start() {
    server.reset();
    auto defaults = vkcheck::serve::ServerDefaults::shipped(KX_RESOURCES_DIR, KX_BUNDLE_FILE);
    defaults.fileAccess = false;
    server = std::make_unique<vkcheck::serve::Server>(defaults, [](const std::string& message) { answers = message; });
    server->handleMessage(R"({"jsonrpc":"2.0","id":0,"method":"initialize"})");
    if (answers.find("\"result\"") == std::string::npos) std::abort();
}

std::string request(const Json& message) {
    answers.clear();
    server->handleMessage(message.dump());
    return answers;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (server->exited() || server->shutDown()) start();
    const Json opened = Json::parse(request(Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "model/open"},
                                                 {"params", {{"model", kModel}, {"findings", false}}}}));
    const std::string id = opened["result"]["model"];

    std::string input(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = input.find("\"m1\""); at != std::string::npos; at = input.find("\"m1\"", at + id.size() + 2))
        input.replace(at + 1, 2, id);
    server->handleBytes(input);

    if (const vkcheck::serve::Workspace* workspace = server->workspace(id)) {
        kxhost::ModelEditor::verify(workspace->model());  // throws, and so aborts, on a broken model
        const kxhost::WalkResult walk = server->session()->walk(workspace->model());
        const Json held = workspace->findings(nullptr);
        if (held["findings"].size() != walk.violations.size()) std::abort();
        for (std::size_t i = 0; i < walk.violations.size(); ++i) {
            const auto& violation = walk.violations[i];
            const Json& finding = held["findings"][i];
            if (finding["resultId"] != violation.result->resultId() ||
                finding["block"] != (violation.block ? Json(violation.block->fullPath()) : Json(nullptr)))
                std::abort();
        }
        if (!server->exited())
            request(Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "model/close"}, {"params", {{"model", id}}}});
    }
    return 0;
}
