#pragma once

// The follow-up of a move in place (a tidy or its undo): the stored scan of the folder and the analysis cache
// written from it, the favourites and the collections' sounds follow the moved files to their new places, so later
// commands need no new scan.

#include <filesystem>
#include <span>

#include "app/context.hpp"
#include "core/tidy/journal.hpp"

namespace vorn::app {

// Applies `moves` (each `from` the file's place before, `to` its place now) to the stored scan of `root` and
// rewrites the analysis cache from the result. Does nothing without moves or without a stored scan of `root`;
// every failure is silent.
void refresh_after_move(AppContext& app, const std::filesystem::path& root, std::span<const tidy::TidyMove> moves);

}  // namespace vorn::app
