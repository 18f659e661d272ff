#pragma once
// The cube: a non-visual component that turns the rows of a fact dataset, through its dimension
// map, into dimensions, members, summaries and a fact table.
//
// The unit is split by concern: the dimension map and options (kvQuarlexDimMap.h), the run-time
// cube data objects (kvQuarlexData.h), the member tree (kvQuarlexMembers.h) and the cube component
// with its activation (kvQuarlexCube.h); the view model of a grid over a cube (kvQuarlexView.h),
// with its dimension states (kvQuarlexDimState.h), header trees (kvQuarlexNodes.h), summaries
// (kvQuarlexSummaries.h) with their states (kvQuarlexStates.h), cell values (kvQuarlexValues.h)
// and pivot data (kvQuarlexPivot.h).

#include "engine/kvQuarlexCube.h"
#include "engine/kvQuarlexData.h"
#include "engine/kvQuarlexDimMap.h"
#include "engine/kvQuarlexDimState.h"
#include "engine/kvQuarlexMembers.h"
#include "engine/kvQuarlexNodes.h"
#include "engine/kvQuarlexPivot.h"
#include "engine/kvQuarlexStates.h"
#include "engine/kvQuarlexSummaries.h"
#include "engine/kvQuarlexValues.h"
#include "engine/kvQuarlexView.h"
