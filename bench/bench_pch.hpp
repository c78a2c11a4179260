// Headers every benchmark reads, compiled once for all of them.
#pragma once
#include "pch.hpp"

#include "bench_support.hpp"
