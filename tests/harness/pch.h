// Precompiled once for every game-code test source: the test programs'
// header (GoogleTest and the standard library) with the harness and the
// game's generated index and linkage, which nearly every one includes.
#pragma once
#include "support/pch.h"

#include "GameIndex.h"
#include "GameLinkage.h"
#include "harness/GameCode.h"
#include "harness/GameHarness.h"
