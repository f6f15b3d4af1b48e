#pragma once

// The JSON forms of Make it pass's records, as `fix_plan` answers them, as the page sends them back to `fix_run`
// and as `fix_run` answers. (Written on its own branch; see records.hpp for the records.)

#include "core/fix/records.hpp"
#include "core/json/json.hpp"
