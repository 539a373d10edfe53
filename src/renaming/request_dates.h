#pragma once

#include "renaming/rename_run.h"

#include <atomic>

// The dates a rename request's pattern uses, read for all its files at once.
namespace request_dates {

enum class Needed { None, Modified, Taken };

// Which dates the pattern of request uses: none (every other rule and pattern), modification
// times only, or dates taken too.
Needed needed(const RenameRequest &request);

// Reads the dates of every listed file in parallel (see photo_dates::read_all) and gives them
// to request, so that its walk does not read them one after another. A request whose pattern
// uses no dates is left as it is.
void read_ahead(RenameRequest &request, const std::atomic<bool> *stop = nullptr);

} // namespace request_dates
