// Model files read in parallel, with handles in the order of the files.

#include "kxhost/ModelBatch.hpp"

#include <algorithm>
#include <exception>

#include "HandleRegistry_p.hpp"
#include "kxhost/Parallel.hpp"

namespace kxhost {

std::vector<LoadedModel> loadModelFiles(const std::vector<std::string>& paths, unsigned jobs,
                                        std::atomic<std::size_t>* loaded) {
    std::vector<LoadedModel> models(paths.size());
    // The threads are shared among the files read at once: one big file gets
    // them all, many files one each.
    if (jobs == 0) jobs = availableCores();
    const unsigned perFile = std::max(1u, jobs / workersFor(paths.size(), jobs));
    // Files are taken in order, so the file whose turn it is has always been
    // started: waiting for the turn cannot block for ever.
    detail::ReservationOrder order;
    parallelFor(paths.size(), jobs, [&](std::size_t i, unsigned) {
        {
            const detail::ReservationOrder::Ticket ticket(order, i);
            try {
                models[i].model = loadModelFile(paths[i], perFile);
            } catch (const std::exception& error) {
                models[i].error = error.what();
            } catch (...) {  // a task that threw would leave the later turns waiting
                models[i].error = paths[i] + ": unknown exception while reading the model";
            }
        }
        if (loaded) ++*loaded;
    });
    return models;
}

}  // namespace kxhost
