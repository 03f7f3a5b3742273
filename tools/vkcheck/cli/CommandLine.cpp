/*
 * Describes the command line to CLI11, parses it and turns the outcome into either an exit status
 * or a filled CommandLine. Options are bound by reference to the fields of line.options, so
 * parsing writes straight into the caller's object, which may be partly filled when an error is
 * returned. Checks on a single option mostly run inside the parser; rules that span several
 * options follow in the same try block, so both kinds of error end in the same form of message and
 * the same status.
 */
#include "CommandLine.hpp"

#include <CLI/CLI.hpp>

#include <iostream>
#include <stdexcept>
#include <string>

#include "Defaults.hpp"
#include "Shard.hpp"
#include "report/Escape.hpp"
#include "report/ReportFormats.hpp"

namespace vkcheck {

std::optional<int> parseCommandLine(int argc, char** argv, CommandLine& line) {
    Options& options = line.options;
    CLI::App app{"Checks block-diagram models against the ORVIK and PLENAR modeling guidelines.", "vkcheck"};
    // KX_VERSION and KX_FRAMEWORK_NAME must expand to string literals, since they are joined with
    // their neighbours at compile time.
    app.set_version_flag("--version", "vkcheck " KX_VERSION
                         "\nguideline checks for block-diagram models (ORVIK and PLENAR)"
                         "\nframework: " KX_FRAMEWORK_NAME ", loaded by the kxframework runtime");
    // The docs path comes from resolvePaths with nothing given, so the help shows the location
    // this executable would use by default.
    app.footer("Exit status:\n"
               "  0  no violation\n"
               "  1  at least one violation\n"
               "  2  an error: in the command line, a model, the configuration, a catalog, a baseline or the\n"
               "     bundle, or a report that could not be written\n"
               "\nExamples:\n"
               "  vkcheck --config examples/demo/config.json examples/demo/model.json\n"
               "  vkcheck --format html -o report.html --statistics model_a.json model_b.json\n"
               "\nvkcheck merge [-o FILE] REPORT... joins the JSON or SARIF reports of the shares of a run (--shard).\n"
               "\nDocs: 'vkcheck --explain jc_0201' (or a rule: jc_0201_a) shows a check's doc; the docs are in " +
               vkcheck::resolvePaths({}).docs + "/checks, the options and formats in README.md and docs/formats.md.");
    // A repeated option takes its last value, as in most command lines.
    auto single = [](CLI::Option* option) { return option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast); };
    // The existence check covers a path given on the command line; a default chosen later does not
    // pass through it.
    single(app.add_option("--config", options.configuration, "Configuration file (default: the shipped default.json)"))
        ->check(CLI::ExistingFile);
    // capture_default_str copies the variable's current value into the help, so the options must
    // hold their defaults before this call.
    single(app.add_option("--config-type", options.configurationType, "Configuration type to check with"))
        ->capture_default_str();
    single(app.add_option("--root", options.root,
                          "Installation root holding the guideline package (default: $VKCHECK_ROOT, else the shipped "
                          "root)"))
        ->check(CLI::ExistingDirectory);
    single(app.add_option("--plugin", options.bundle, "Bundle library to load (default: the built or installed plug-in)"))
        ->check(CLI::ExistingFile);
    single(app.add_option("--catalogs", options.catalogs, "Message catalog folder (default: the shipped catalogs)"))
        ->check(CLI::ExistingDirectory);
    single(app.add_option("--locale", options.locale, "Locale of the messages"))->capture_default_str();
    single(app.add_option("--format", options.format, "Report format"))
        ->check(CLI::IsMember(vkcheck::reportFormatNames()))
        ->capture_default_str();
    single(app.add_option("--color", options.color,
                          "Colour the text report: auto (on a terminal, unless NO_COLOR is set; CLICOLOR_FORCE "
                          "forces it), always or never"))
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();
    app.add_flag("--statistics", options.statistics,
                 "Add a table of violations per rule (result ID, guideline, count, share) to the " +
                     vkcheck::formatNamesWith(vkcheck::StatisticsTable::OnRequest, " or ") + " report");
    single(app.add_option("--doc-base-url", options.docBaseUrl,
                          "URL where the docs folder is published: SARIF helpUri links are made absolute with it"))
        ->check([](const std::string& url) {
            const auto scheme = url.find("://");
            const bool named = scheme != std::string::npos && scheme > 0 &&
                               url.find_first_not_of("abcdefghijklmnopqrstuvwxyz+-.") >= scheme;
            return named && url.size() > scheme + 3 ? std::string() : "not an absolute URL (scheme://…): " + url;
        });
    single(app.add_option("-o,--output", options.output,
                          "Write the report to this file (complete or not at all) instead of standard output"));
    // Not wrapped in single, because repeated uses add up: --select a,b --select c selects three
    // names.
    app.add_option("--select", options.select,
                   "Drive only these rules: check IDs, guideline IDs (jc_0081) or result IDs (jc_0201_e)")
        ->delimiter(',')
        ->allow_extra_args(false);  // a model file after it is no rule
    app.add_option("--ignore", options.ignore, "Leave these rules out (the same names as --select)")
        ->delimiter(',')
        ->allow_extra_args(false);
    single(app.add_option("--baseline", options.baseline, "Report only the violations this baseline file lacks"))
        ->check(CLI::ExistingFile);
    single(app.add_option("--write-baseline", options.writeBaseline, "Record the violations of this run in a baseline file"));
    app.add_flag("--strict", options.strict,
                 "Make unused check IDs and unknown members of the configuration errors");
    app.add_flag("--verbose", options.verbose, "Also list the baseline entries that no longer match");
    auto* list = app.add_flag("--list-checks", options.listChecks,
                              "List the registered checks with their titles and rules, marking the rules the configuration switches off");
    auto* explain = single(app.add_option("--explain", options.explain,
                                          "Show the doc of a check or rule: a check ID, guideline ID (jc_0201) or "
                                          "result ID (jc_0201_a)"));
    // Zero is refused; the default is had by leaving the option out.
    single(app.add_option("-j,--jobs", options.jobs,
                          "Threads that load and walk the models (default: the cores available to vkcheck); the "
                          "report is the same whatever the number"))
        ->check(CLI::Range(1u, 4096u));
    app.add_flag("-q,--quiet", options.quiet, "Show no progress line on a terminal");
    app.add_flag("--timings", options.timings,
                 "After the report, print the wall time of each step (start-up, load, walk, report) on standard error");
    // Taken as plain text here; parseShard looks at its form once parsing is done.
    single(app.add_option("--shard", options.shard,
                          "Check only the K-th of N shares of the model files (K/N); vkcheck merge joins the "
                          "shares' reports"));
    // Not marked as required, since --list-checks, --explain and the subcommands run without
    // models. The rule is applied by hand after parsing.
    auto* models = app.add_option("MODEL", options.models, "Model files to check");
    // In CLI11 an exclusion works in both directions, so the pair is refused whichever comes
    // first.
    list->excludes(models);
    app.add_flag("--watch", options.watch,
                 "After the report, check the models again whenever they change and print what changed");
    auto* serve = app.add_subcommand("serve", "Serve edit-time checking over JSON-RPC on standard input and output "
                                              "(docs/serve.md); the options above are the defaults of initialize");
    // The upper bound is the frame parser's own limit, so the option cannot ask for a longer body
    // than that. The default in the help is read from the options at this moment.
    single(serve->add_option("--max-request-bytes", options.maxRequestBytes,
                             "Longest request body to read; a longer one is skipped and refused (default " +
                                 std::to_string(options.maxRequestBytes) + ")"))
        ->check(CLI::Range(std::size_t{1}, vkcheck::serve::FrameParser::kMaxDeclaredBody));
    // Bound to the same field as the top-level --jobs, so only one value survives when both are
    // given.
    single(serve->add_option("-j,--jobs", options.jobs,
                             "Threads that load and check a model being opened (default: the cores available)"))
        ->check(CLI::Range(1u, 4096u));

    auto* lsp = app.add_subcommand("lsp", "Serve the language server protocol on standard input and output, showing "
                                          "findings while model files are edited (docs/editors.md); the options "
                                          "above are the defaults of initialize");

    explain->excludes(models);
    explain->excludes(list);

    try {
        app.parse(argc, argv);
        // The result is dropped: the call is there so that a malformed share fails now, before any
        // model is read.
        if (options.shard) vkcheck::parseShard(*options.shard);
        // Thrown as CLI11's own error type so that the handler below words it like an error of the
        // parser.
        if (!options.listChecks && !*serve && !*lsp && options.explain.empty() && options.models.empty()) throw CLI::RequiredError("MODEL");
        // The lookup is dereferenced without a test, so findReportFormat must know every name in
        // reportFormatNames() as well as the default format.
        if (options.statistics && vkcheck::findReportFormat(options.format)->statistics == vkcheck::StatisticsTable::None)
            throw CLI::ValidationError(
                "--statistics", "applies to the " + vkcheck::formatNamesWith(vkcheck::StatisticsTable::OnRequest, " and ") +
                                    " formats (" + vkcheck::formatNamesWith(vkcheck::StatisticsTable::Always, ", ") +
                                    " always has it), not to " + options.format);
    } catch (const CLI::ParseError& error) {
        // CLI11 signals these as exceptions with exit code 0. exit prints the text and answers 0,
        // and that value still ends the run, where std::nullopt would let it go on.
        if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
        // The message can quote arguments as they were typed, hence the escaping. kError replaces
        // CLI11's own exit codes, which differ by kind of error and are not among the statuses the
        // help lists.
        std::cerr << "vkcheck: " << vkcheck::escapeControls(error.what()) << "\nRun 'vkcheck --help' for the options.\n";
        return kError;
    } catch (const std::invalid_argument& error) {
        // CLI11's errors do not derive from std::invalid_argument, so one thrown inside the try
        // block needs this handler of its own; without it the exception would leave the function.
        std::cerr << "vkcheck: " << vkcheck::escapeControls(error.what()) << "\nRun 'vkcheck --help' for the options.\n";
        return kError;
    }
    // With neither subcommand given, line.subcommand keeps the value it came in with, Check by
    // default.
    if (*serve) line.subcommand = Subcommand::Serve;
    if (*lsp) line.subcommand = Subcommand::Lsp;
    return std::nullopt;
}

}  // namespace vkcheck
