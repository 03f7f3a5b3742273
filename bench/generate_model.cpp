// vkcheck-genmodel: writes a synthetic model for benchmarks and experiments.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <CLI/CLI.hpp>

#include "ModelGenerator.hpp"

// Exits with 2 when the output file cannot be opened or its stream has failed, and with
// EXIT_FAILURE when standard output has.
int main(int argc, char** argv) {
    CLI::App app{"Writes a deterministic synthetic model in the model file format"};
    kxbench::ModelShape shape;
    std::string output = "-";
    app.add_option("--blocks", shape.blocks, "number of blocks at every depth")->default_val(1000);
    app.add_option("--seed", shape.seed, "seed of the deterministic mix")->default_val(1);
    app.add_option("--name", shape.name, "model name")->default_val("generated");
    app.add_option("--depth", shape.maxDepth, "deepest subsystem nesting")->default_val(5);
    app.add_option("-o,--output", output, "output file, - for standard output");
    // The macro returns from main on --help or a bad option, so no output file is created or
    // truncated then.
    CLI11_PARSE(app, argc, argv);

    if (output == "-") {
        kxbench::writeModel(std::cout, shape);
        return std::cout ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    // Binary mode keeps line ends untranslated, so the same options give the same bytes on each
    // platform.
    std::ofstream out(output, std::ios::binary);
    if (!out) {
        std::cerr << "vkcheck-genmodel: cannot write " << output << '\n';
        return 2;
    }
    kxbench::writeModel(out, shape);
    return out.good() ? EXIT_SUCCESS : 2;
}
