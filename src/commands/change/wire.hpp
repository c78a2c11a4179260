#pragma once
// The change-management records on the command interface: variations and
// their lines, instructions, sums and milestones, each described once
// beside its struct.
#include <string_view>

#include "base/command.hpp"
#include "base/json.hpp"
#include "domain/change/variation_records.hpp"
#include "repo/change/milestones.hpp"
#include "repo/change/ps_sums.hpp"
#include "repo/record.hpp"

