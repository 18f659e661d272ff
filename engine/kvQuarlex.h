#pragma once
// The cube: a non-visual component that turns the rows of a fact dataset, through its dimension
// map, into dimensions, members, summaries and a fact table.
//
// The unit is split by concern: the dimension map and options (kvQuarlexDimMap.h), the run-time
// cube data objects (kvQuarlexData.h), the member tree (kvQuarlexMembers.h), the cube component
// with its activation (kvQuarlexCube.h) and the per-view dimension states (kvQuarlexDimState.h).

#include "engine/kvQuarlexCube.h"
#include "engine/kvQuarlexData.h"
#include "engine/kvQuarlexDimMap.h"
#include "engine/kvQuarlexDimState.h"
#include "engine/kvQuarlexMembers.h"
