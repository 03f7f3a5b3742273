// vkcheck: loads the guideline-check bundle, walks models with its checks
// and reports the violations.
//
// Exit status: 0 no violation, 1 at least one violation, 2 an error in the
// command line or in a model, configuration, catalog, baseline or bundle, or
// a report that could not be written (--help lists them too). Output lost to a
// closed pipe is an error too: status 2 when SIGPIPE is ignored, else the
// signal's default.

#include <iostream>
#include <string>

#include "cli/CommandLine.hpp"
#include "cli/Defaults.hpp"
#include "cli/Merge.hpp"
#include "cli/Runner.hpp"
#include "lsp/LanguageServer.hpp"
#include "report/Escape.hpp"
#include "serve/Server.hpp"

int main(int argc, char** argv) {
    // A subcommand of its own options, apart from a model file named like it.
    if (argc > 1 && std::string(argv[1]) == "merge") return vkcheck::mergeMain(argc - 1, argv + 1);

    vkcheck::CommandLine line;
    if (const auto status = vkcheck::parseCommandLine(argc, argv, line)) return vkcheck::ending(*status);
    const vkcheck::Options& options = line.options;
    try {
        if (line.subcommand != vkcheck::Subcommand::Check) {
            const vkcheck::RunnerPaths paths =
                vkcheck::resolvePaths({options.catalogs, options.configuration, options.root, options.bundle, {}});
            vkcheck::serve::ServerDefaults defaults;
            defaults.environment = vkcheck::environmentOptions(options, paths);
            defaults.docs = paths.docs;
            defaults.maxRequestBytes = options.maxRequestBytes;
            defaults.jobs = options.jobs;
            if (line.subcommand == vkcheck::Subcommand::Lsp) return vkcheck::lsp::lspStdio({defaults, options.docBaseUrl});
            return vkcheck::serve::serveStdio(defaults);
        }
        return vkcheck::ending(vkcheck::runChecks(options));
    } catch (const std::exception& error) {
        std::cerr << "vkcheck: " << vkcheck::escapeControls(error.what()) << '\n';
        return vkcheck::ending(vkcheck::kError);
    }
}
