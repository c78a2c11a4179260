// Headers nearly every test translation unit reads: compiled once for the test
// executable.
#pragma once
#include "pch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "base/decimal.hpp"
#include "base/json.hpp"
#include "lib/dispatcher.hpp"
#include "repo/app_state.hpp"
#include "repo/db.hpp"
#include "repo/db_helpers.hpp"
#include "support/command_fixture.hpp"
#include "support/decimal_text.hpp"
#include "support/temp_dir.hpp"
#include "workspace_fixture.hpp"
