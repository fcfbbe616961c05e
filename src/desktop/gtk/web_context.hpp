#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace lockmere::desktop {

// The web view's engine: its storage, its caches and the app's own address scheme. The
// engine's network process is started at once, before any view exists: the page cannot
// start loading until that process is up, and it takes about a fifth of a second to start
// on a two-core machine, time this process spends on its own start-up meanwhile.
// `data_dir` empty: the page's storage is kept in memory for this run.
WebKitWebContext* start_web_context(const std::filesystem::path& data_dir,
                                    const std::filesystem::path& cache_dir);

}  // namespace lockmere::desktop
