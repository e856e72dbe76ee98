// Inputs scanned in worker processes, N at once: each worker scans one input after
// another, so the platform's one current machine and the engine's one set of
// pattern tables belong to one input at a time in that process, and an input that
// brings a worker down costs only its own result (a new worker takes over).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "zrvobatch/input_result.h"

namespace zrvobatch {

// A folder of the calling worker's own in the system's temporary folder, made on
// the first call and kept for the worker's later inputs; empty with fault set when
// it cannot be made. It goes, with everything in it, once the worker has ended,
// however it ended.
using ScratchFunction = std::function<std::filesystem::path(std::string& fault)>;
using WorkFunction = std::function<InputResult(size_t index, const ScratchFunction& scratch)>;
using DoneFunction = std::function<void(size_t index, InputResult result)>;

// Runs work(0) .. work(count - 1) in up to jobs forked worker processes; done gets
// each result in the parent as it arrives. A worker that ends without a result
// gives one with the reason in its problems. false: the run was interrupted
// (SIGINT, SIGTERM, SIGHUP) before every input had its result; the workers still
// running are stopped.
bool RunInWorkers(size_t count, unsigned jobs, const WorkFunction& work, const DoneFunction& done);

}  // namespace zrvobatch
