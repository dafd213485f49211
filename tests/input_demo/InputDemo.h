// The input demo: tests/fixtures/input_demo.json (the room demo's 400 x 240
// room shown at 3x) with a hero that the arrow keys and gamepad 0 move.
#pragma once

struct CompiledCodeLinkage;

// Pixels the hero moves a frame along each axis.
constexpr int INPUT_DEMO_SPEED = 2;
// The dead zone the demo gives pad 0's sticks.
constexpr float INPUT_DEMO_DEAD_ZONE = 0.2f;

// Fills the linkage record with the demo's compiled events.
int InputDemo_Link(CompiledCodeLinkage* linkage);
