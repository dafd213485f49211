// A small game made of compiled events, run by the whole program on a data
// file written from tests/fixtures/fixture_game.json.
#pragma once

struct CompiledCodeLinkage;

// Frames after which the game moves to its second room, and ends.
constexpr int FIXTURE_ROOM_CHANGE_FRAME = 60;
constexpr int FIXTURE_END_FRAME = 120;
// Frames between two progress lines.
constexpr int FIXTURE_PROGRESS_EVERY = 30;

// Fills the linkage record with the game's compiled events.
int FixtureGame_Link(CompiledCodeLinkage* linkage);
