// Everything the editor needs from the project store.
#pragma once

#include <tarvo/mega/body.hpp>
#include <tarvo/mega/error.hpp>
#include <tarvo/mega/paths.hpp>
#include <tarvo/mega/progress.hpp>
#include <tarvo/mega/project.hpp>
#include <tarvo/mega/records.hpp>
#include <tarvo/mega/shared_project.hpp>
#include <tarvo/mega/tile_io.hpp>
#include <tarvo/mega/tiles.hpp>
