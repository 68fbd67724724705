#pragma once

// What both fuzz targets share: a private folder for their files, and the rule that the engine
// fails only with engine::Error. Any other exception escaping the engine is a fault, so it aborts
// the run and libFuzzer keeps the input.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "engine/engine.h"

namespace fuzzing {

/// A folder of this process's own under the temporary folder, made on first use.
inline const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() / ("tabwright-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return dir;
}

/// Runs `work`; an engine::Error is an expected outcome, anything else ends the run.
template <class Work>
void expectOnlyEngineErrors(Work&& work) {
    try {
        work();
    } catch (const engine::Error&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "non-engine exception escaped: %s\n", e.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "unknown exception escaped\n");
        std::abort();
    }
}

/// Reads every row of a recordset, at most `limit` rows, touching each value.
inline void drain(engine::Recordset rs, int limit = 200) {
    const int columns = rs.GetFields().Count();
    for (int n = 0; n < limit && !rs.Eof(); ++n, rs.MoveNext())
        for (int i = 0; i < columns; ++i) (void)rs.GetValue(i).asText();
    rs.Close();
}

}  // namespace fuzzing
