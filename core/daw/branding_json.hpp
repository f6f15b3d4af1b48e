#pragma once

#include "core/daw/branding.hpp"
#include "core/reports/branding_json.hpp"
