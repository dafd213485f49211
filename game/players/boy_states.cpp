// The character's 59 state records (user event 1), one struct per state in
// registration order, each built by its own constructor: the posture event
// run every step, the frames, the cumulative step thresholds (none: a held
// frame), and the start and update methods the instance holds (passed in,
// start first). After the last one the character enters "born".
#include "library/Library.h"

// "born"
GAME_SCRIPT(twl_Script____struct___8_twl_Object_o_boy_Other_11) {
    // The number picks the user event: 4 is o_boy's Other_14, the hanging posture, so 2 here means
    // Other_12. Inside a constructor me is the record being built, not the character, so event,
    // image and time are fields of the record.
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{0, 1, 2, 3};
    // Each threshold is the step at which its frame ends, so the frames last 6, 6, 6 and 12 steps.
    // Frame 2 begins at step 12, where born_update receives index 2 and plays its sound; at step
    // 30 the index returns to 0, which it takes as the end. image and time need one entry per
    // frame.
    Line(3); me[time] = Array{6, 12, 18, 30};
    // With no start method in the record, the update arrives as Arg(0), not Arg(1); "land" and
    // "rush2" do the same. Adding a start method here means changing both this index and the New
    // call in the event.
    Line(4); me[update] = Arg(0);
    return {};
}

// "stand"
GAME_SCRIPT(twl_Script____struct___9_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{4};
    // stand_start puts mask 47 back, which matters after "squat", whose start sets 191.
    Line(3); me[start] = Arg(0);
    return {};
}

// "walk"
GAME_SCRIPT(twl_Script____struct___10_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{5, 6, 7};
    // Three frames of 8 steps. There is no update method to switch away at step 24, so the cycle
    // goes round again.
    Line(3); me[time] = Array{8, 16, 24};
    return {};
}

// "squat"
GAME_SCRIPT(twl_Script____struct___11_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    // Picture 8 also serves "land" and "hurt2", so a change to it shows in all three states.
    Line(2); me[image] = Array{8};
    Line(3); me[start] = Arg(0);
    return {};
}

// "land"
GAME_SCRIPT(twl_Script____struct___12_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{8};
    // With a single frame, the update first runs when the index comes back to 0 at step 6.
    // land_update relies on this and switches to "stand" without testing its argument; a second
    // frame would end the state as soon as that frame began.
    Line(3); me[time] = Array{6};
    Line(4); me[update] = Arg(0);
    return {};
}

// "jump"
GAME_SCRIPT(twl_Script____struct___13_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{9};
    // jump_start withdraws the hitbox and the hook because the state can cut an attack short: the
    // hanging event switches here in the middle of "hsword" or "hhook" when the ledge is lost,
    // before their updates reach the index 0 that would clean up.
    Line(3); me[start] = Arg(0);
    return {};
}

// "rush"
GAME_SCRIPT(twl_Script____struct___14_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{10, 11};
    // Two frames of 4 steps. The record has no update, so unlike "rush2" none of its own methods
    // ends the state at step 8.
    Line(3); me[time] = Array{4, 8};
    Line(4); me[start] = Arg(0);
    return {};
}

// "rush2"
GAME_SCRIPT(twl_Script____struct___15_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{7};
    // One frame again, for the same reason as "land": rush2_update switches to "stand" on its
    // first call, whatever the index.
    Line(3); me[time] = Array{4};
    Line(4); me[update] = Arg(0);
    return {};
}

// "arush"
GAME_SCRIPT(twl_Script____struct___16_twl_Object_o_boy_Other_11) {
    // The event is what sets this record apart from "rush": pictures, thresholds and start method
    // are the same, but the rules run each step are those of event 3.
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{10, 11};
    Line(3); me[time] = Array{4, 8};
    Line(4); me[start] = Arg(0);
    return {};
}

// "hang"
GAME_SCRIPT(twl_Script____struct___17_twl_Object_o_boy_Other_11) {
    // User event 4 handles this state in group_hang, which looks the state up by name. A new state
    // with event 4 also needs its name in that event's list and switch, or it gets the hold test
    // alone.
    Line(1); me[event] = 4;
    Line(2); me[image] = Array{12};
    Line(3); me[start] = Arg(0);
    return {};
}

// "hmove"
GAME_SCRIPT(twl_Script____struct___18_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 4;
    // The middle picture 14 comes twice, so the hands go 13, 14, 15, 14 and back to 13 without a
    // jump; each frame lasts 9 steps.
    Line(2); me[image] = Array{13, 14, 15, 14};
    // No start method follows, and that matters: group_hang sets xspd just before it switches
    // here, and a start such as hang_start would set it back to 0 before the move along the ledge.
    Line(3); me[time] = Array{9, 18, 27, 36};
    return {};
}

// "climb"
GAME_SCRIPT(twl_Script____struct___19_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 5;
    // Picture 59 is also the first picture of "cmove" and of the climbing attacks and cast, so
    // those begin from the resting pose.
    Line(2); me[image] = Array{59};
    return {};
}

// "cmove"
GAME_SCRIPT(twl_Script____struct___20_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 5;
    // The pair 59, 60 is listed twice, so the index runs 0 to 3 in 24 steps while the picture
    // repeats after 12.
    Line(2); me[image] = Array{59, 60, 59, 60};
    Line(3); me[time] = Array{6, 12, 18, 24};
    return {};
}

// "hurt"
GAME_SCRIPT(twl_Script____struct___21_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{16};
    Line(3); me[time] = Array{30};
    // With both methods present, start is Arg(0) and update Arg(1). The New calls must pass them
    // in that order: an exchange would put the update where the entry method belongs.
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "hurt2"
GAME_SCRIPT(twl_Script____struct___22_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{8};
    // A single frame of 8 steps, so the first index hurt2_update can receive is the 0 at its end.
    Line(3); me[time] = Array{8};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "lie"
GAME_SCRIPT(twl_Script____struct___23_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{18, 17};
    // Picture 18 stays for 40 steps and 17 for the remaining 20. "die" shows the same two in the
    // opposite order, 17 for 50 steps and 18 for 100.
    Line(3); me[time] = Array{40, 60};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "die"
GAME_SCRIPT(twl_Script____struct___24_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{17, 18};
    Line(3); me[time] = Array{50, 150};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "sword"
GAME_SCRIPT(twl_Script____struct___25_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    // The last picture is listed twice so that the final step, 15 to 16, has an index of its own,
    // 3, without any visible change. Merging the two entries would remove that index.
    Line(2); me[image] = Array{19, 20, 21, 21};
    Line(3); me[time] = Array{6, 10, 15, 16};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "sword2"
GAME_SCRIPT(twl_Script____struct___26_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{19, 20, 21, 21};
    // Same pictures as "sword" with longer frames: 12, 5, 6 and 1 steps instead of 6, 4, 5 and 1.
    // Most of the difference is in the first picture, before frame 1 begins.
    Line(3); me[time] = Array{12, 17, 23, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "ssword"
GAME_SCRIPT(twl_Script____struct___27_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{22, 23, 24, 24};
    // The thresholds match those of "sword", so squatting changes the pictures and the methods but
    // not the timing.
    Line(3); me[time] = Array{6, 10, 15, 16};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "ssword2"
GAME_SCRIPT(twl_Script____struct___28_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{22, 23, 24, 24};
    Line(3); me[time] = Array{12, 17, 23, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "asword"
GAME_SCRIPT(twl_Script____struct___29_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{25, 26, 27, 27};
    // Same timing as "sword" and "ssword"; a change to the rhythm of the first sword has to be
    // made in each posture's record, "csword", "hsword" and "fsword" included.
    Line(3); me[time] = Array{6, 10, 15, 16};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "csword"
GAME_SCRIPT(twl_Script____struct___30_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 5;
    Line(2); me[image] = Array{59, 61, 62, 62};
    Line(3); me[time] = Array{6, 10, 15, 16};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "asword2"
GAME_SCRIPT(twl_Script____struct___31_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{25, 26, 27, 27};
    Line(3); me[time] = Array{12, 17, 23, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "hsword"
GAME_SCRIPT(twl_Script____struct___32_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 4;
    Line(2); me[image] = Array{28, 29, 30, 30};
    // Frame 3 covers just the step from 15 to 16. group_attack allows the next hanging attack
    // while anim_index is 3, so this last threshold sets the length of the chain window: 18
    // instead of 16 would widen it from one step to three.
    Line(3); me[time] = Array{6, 10, 15, 16};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "hsword2"
GAME_SCRIPT(twl_Script____struct___33_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 4;
    Line(2); me[image] = Array{28, 29, 30, 30};
    // The chain window is again frame 3, now the step from 23 to 24; group_attack is given the
    // same index for both swords, so both need the four-frame layout.
    Line(3); me[time] = Array{12, 17, 23, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "csword2"
GAME_SCRIPT(twl_Script____struct___34_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 5;
    Line(2); me[image] = Array{59, 61, 62, 62};
    Line(3); me[time] = Array{12, 17, 23, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "hook"
GAME_SCRIPT(twl_Script____struct___35_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    // The five entries of picture 32 look alike but are separate frames, because throw_hook acts
    // on the index: each new frame from 1 to 4 makes the chain again with another length.
    Line(2); me[image] = Array{31, 32, 32, 32, 32, 32};
    // The throw comes at step 8 with the first entry of the level's lengths; steps 11, 14 and 17
    // take the second, third and fourth. Frame 5, from 19 to 20, leaves the hook alone, and at 20
    // the index is 0, so it is destroyed and the state returns to "stand".
    Line(3); me[time] = Array{8, 11, 14, 17, 19, 20};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "hook90"
GAME_SCRIPT(twl_Script____struct___36_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    // hook90_update aims at 90 degrees whichever way the character faces, unlike the forward
    // throw, which gives 0 for image_xscale 1 and 180 for -1.
    Line(2); me[image] = Array{31, 33, 33, 33, 33, 33};
    Line(3); me[time] = Array{8, 11, 14, 17, 19, 20};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "hook45"
GAME_SCRIPT(twl_Script____struct___37_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    // For image_xscale 1 the chain's angle is 90 - 45 = 45 degrees, for -1 it is 135.
    Line(2); me[image] = Array{31, 34, 34, 34, 34, 34};
    Line(3); me[time] = Array{8, 11, 14, 17, 19, 20};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "shook"
GAME_SCRIPT(twl_Script____struct___38_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    // The squatting throw starts lower: shook_update passes a hand height of -14 where hook_update
    // passes -22.
    Line(2); me[image] = Array{35, 36, 36, 36, 36, 36};
    Line(3); me[time] = Array{8, 11, 14, 17, 19, 20};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "ahook"
GAME_SCRIPT(twl_Script____struct___39_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{37, 38, 38, 38, 38, 38};
    // The six thresholds are the same in all twelve hook states, because they share throw_hook and
    // its fixed meaning for indexes 0 to 4. Frames may change in length, but adding one before the
    // throw would shift every chain length.
    Line(3); me[time] = Array{8, 11, 14, 17, 19, 20};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "ahook45"
GAME_SCRIPT(twl_Script____struct___40_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{37, 39, 39, 39, 39, 39};
    Line(3); me[time] = Array{8, 11, 14, 17, 19, 20};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "ahook90"
GAME_SCRIPT(twl_Script____struct___41_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{37, 64, 64, 64, 64, 64};
    Line(3); me[time] = Array{8, 11, 14, 17, 19, 20};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "ahook45d"
GAME_SCRIPT(twl_Script____struct___42_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{37, 65, 65, 65, 65, 65};
    // The downward throw keeps the same timing; its angle is 270 + 45 = 315 degrees for
    // image_xscale 1 and 225 for -1.
    Line(3); me[time] = Array{8, 11, 14, 17, 19, 20};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "hhook"
GAME_SCRIPT(twl_Script____struct___43_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 4;
    Line(2); me[image] = Array{40, 41, 41, 41, 41, 41};
    // group_attack opens the hanging chain at index 4, steps 17 to 19, while the shortest chain is
    // still out. By frame 5, the last step, the window has closed again.
    Line(3); me[time] = Array{8, 11, 14, 17, 19, 20};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "hhook45d"
GAME_SCRIPT(twl_Script____struct___44_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 4;
    // Picture 66 replaces 41 for the downward aim; the indexes mean the same, so group_attack
    // treats this state and "hhook" alike.
    Line(2); me[image] = Array{40, 66, 66, 66, 66, 66};
    Line(3); me[time] = Array{8, 11, 14, 17, 19, 20};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "chook"
GAME_SCRIPT(twl_Script____struct___45_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 5;
    Line(2); me[image] = Array{59, 63, 63, 63, 63, 63};
    Line(3); me[time] = Array{8, 11, 14, 17, 19, 20};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "hook2"
GAME_SCRIPT(twl_Script____struct___46_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{31, 32, 32};
    // whirl_hook acts at two points: frame 1 at step 8 makes the hitbox, and index 0 at step 24
    // removes it. Frame 2 is passed over, so the hitbox stays for 16 steps unless something else
    // withdraws it.
    Line(3); me[time] = Array{8, 23, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "shook2"
GAME_SCRIPT(twl_Script____struct___47_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{35, 36, 36};
    Line(3); me[time] = Array{8, 23, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "ahook2"
GAME_SCRIPT(twl_Script____struct___48_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{37, 38, 38};
    Line(3); me[time] = Array{8, 23, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "hhook2"
GAME_SCRIPT(twl_Script____struct___49_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 4;
    Line(2); me[image] = Array{40, 41, 41};
    // Frame 2, the step from 23 to 24, is the chain window group_attack is given for this state.
    // It also turns hookdir by 30 degrees every step, even during frame 0; whirl_hook resets the
    // angle to 0 at step 8, so the whirl starts from the same place each time.
    Line(3); me[time] = Array{8, 23, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "chook2"
GAME_SCRIPT(twl_Script____struct___50_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 5;
    Line(2); me[image] = Array{59, 63, 63};
    Line(3); me[time] = Array{8, 23, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "cross_up"
GAME_SCRIPT(twl_Script____struct___51_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 4;
    Line(2); me[image] = Array{55, 56, 57, 58};
    // The 24 steps belong with the divisor 24 in group_hang. Hanging at y 147 from a ledge with y
    // 100 gives yspd -(147 - 100 + 1) / 24 = -2, and 24 such steps end at 99, the y that
    // cross_up_update then sets. Changing one number without the other makes the character jump at
    // the end.
    Line(3); me[time] = Array{6, 12, 18, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "cross_down"
GAME_SCRIPT(twl_Script____struct___52_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 4;
    // The pictures of "cross_up" in reverse order. Thresholds are unchanged, so the last frame
    // also ends at step 24, when cross_down_update fixes the final height from the ledge's lower
    // edge.
    Line(2); me[image] = Array{58, 57, 56, 55};
    Line(3); me[time] = Array{6, 12, 18, 24};
    // cross_start sets miss to 1 and nothing in the start method undoes it: the two crossing
    // updates clear it at the end, and group_cross clears it when the ledge disappears on the way.
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "cast"
GAME_SCRIPT(twl_Script____struct___53_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{42, 43};
    // Two frames of 5 steps: index 1 arrives at step 5 and index 0 at step 10. The five cast
    // states share these thresholds with "fcast".
    Line(3); me[time] = Array{5, 10};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "scast"
GAME_SCRIPT(twl_Script____struct___54_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 2;
    Line(2); me[image] = Array{44, 45};
    Line(3); me[time] = Array{5, 10};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "acast"
GAME_SCRIPT(twl_Script____struct___55_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    Line(2); me[image] = Array{46, 47};
    Line(3); me[time] = Array{5, 10};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "hcast"
GAME_SCRIPT(twl_Script____struct___56_twl_Object_o_boy_Other_11) {
    // Event 4 has no case for "hcast", so while it plays the hold test is all that acts: losing
    // the ledge still drops the character, but neither dash nor chained attack is accepted.
    Line(1); me[event] = 4;
    Line(2); me[image] = Array{40, 48};
    Line(3); me[time] = Array{5, 10};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "ccast"
GAME_SCRIPT(twl_Script____struct___57_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 5;
    Line(2); me[image] = Array{59, 63};
    Line(3); me[time] = Array{5, 10};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "skill"
GAME_SCRIPT(twl_Script____struct___58_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 3;
    // Picture 52 appears a second time as the long final pose; skill_update tells the two apart by
    // index, 3 against 6.
    Line(2); me[image] = Array{49, 50, 51, 52, 53, 54, 52};
    // Six frames of 8 steps, then one of 60. The seventh frame, index 6, begins at step 48 and
    // releases the blades; step 108 brings index 0 and the return to "stand". A frame added or
    // removed before it would move the release off index 6.
    Line(3); me[time] = Array{8, 16, 24, 32, 40, 48, 108};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "fly"
GAME_SCRIPT(twl_Script____struct___59_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 6;
    // The same picture as "hang", under event 6 and without thresholds or start method, so speeds
    // are kept on entry.
    Line(2); me[image] = Array{12};
    return {};
}

// "fly2"
GAME_SCRIPT(twl_Script____struct___60_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 6;
    Line(2); me[image] = Array{12};
    // This start method is what separates the record from "fly": it is hang_start, which stops
    // both speeds and removes hitbox and hook.
    Line(3); me[start] = Arg(0);
    return {};
}

// "frush"
GAME_SCRIPT(twl_Script____struct___61_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 6;
    Line(2); me[image] = Array{67, 68};
    // Timed like "rush" and "arush", 4 steps a frame, and likewise without an update method to end
    // it.
    Line(3); me[time] = Array{4, 8};
    Line(4); me[start] = Arg(0);
    return {};
}

// "fsword"
GAME_SCRIPT(twl_Script____struct___62_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 6;
    // Borrows the pictures of "hsword" with the same timing, but not its rules: those come from
    // event 6, so group_attack does not run here.
    Line(2); me[image] = Array{28, 29, 30, 30};
    Line(3); me[time] = Array{6, 10, 15, 16};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "fsword2"
GAME_SCRIPT(twl_Script____struct___63_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 6;
    Line(2); me[image] = Array{28, 29, 30, 30};
    Line(3); me[time] = Array{12, 17, 23, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "fhook"
GAME_SCRIPT(twl_Script____struct___64_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 6;
    Line(2); me[image] = Array{40, 41, 41, 41, 41, 41};
    // Pictures and thresholds equal those of "hhook", and fhook_update throws from the same hand
    // position, 16 and -13. The difference at the end is the rest state, "fly" instead of "hang".
    Line(3); me[time] = Array{8, 11, 14, 17, 19, 20};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "fhook2"
GAME_SCRIPT(twl_Script____struct___65_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 6;
    Line(2); me[image] = Array{40, 41, 41};
    // Like "hhook2" down to the hand position 15 and -13; at step 24 whirl_hook returns to "fly".
    Line(3); me[time] = Array{8, 23, 24};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// "fcast"
GAME_SCRIPT(twl_Script____struct___66_twl_Object_o_boy_Other_11) {
    Line(1); me[event] = 6;
    Line(2); me[image] = Array{40, 48};
    // Two frames of 5 steps with the pictures of "hcast", so redrawing 40 or 48 affects both.
    Line(3); me[time] = Array{5, 10};
    Line(4); me[start] = Arg(0);
    Line(5); me[update] = Arg(1);
    return {};
}

// Each line builds a record and files it under the name that the other methods hand to
// twl_Script_anim_switch, so a renamed state must be renamed there too. The method fields are read
// from the character as the records are built; user event 0, which binds them, has to run first.
GAME_EVENT(twl_Object_o_boy_Other_11) {
    Line(1); Call(twl_Script_anim_add, "born", New(TWL_ENTRY(twl_Script____struct___8_twl_Object_o_boy_Other_11), me[born_update]));
    Line(2); Call(twl_Script_anim_add, "stand", New(TWL_ENTRY(twl_Script____struct___9_twl_Object_o_boy_Other_11), me[stand_start]));
    Line(3); Call(twl_Script_anim_add, "walk", New(TWL_ENTRY(twl_Script____struct___10_twl_Object_o_boy_Other_11)));
    Line(4); Call(twl_Script_anim_add, "squat", New(TWL_ENTRY(twl_Script____struct___11_twl_Object_o_boy_Other_11), me[squat_start]));
    Line(5); Call(twl_Script_anim_add, "land", New(TWL_ENTRY(twl_Script____struct___12_twl_Object_o_boy_Other_11), me[land_update]));
    Line(6); Call(twl_Script_anim_add, "jump", New(TWL_ENTRY(twl_Script____struct___13_twl_Object_o_boy_Other_11), me[jump_start]));
    Line(7); Call(twl_Script_anim_add, "rush", New(TWL_ENTRY(twl_Script____struct___14_twl_Object_o_boy_Other_11), me[rush_start]));
    Line(8); Call(twl_Script_anim_add, "rush2", New(TWL_ENTRY(twl_Script____struct___15_twl_Object_o_boy_Other_11), me[rush2_update]));
    // "rush" and "arush" share rush_start, so both clear double_ and launch at rush_spd; a change
    // for one changes the other.
    Line(9); Call(twl_Script_anim_add, "arush", New(TWL_ENTRY(twl_Script____struct___16_twl_Object_o_boy_Other_11), me[rush_start]));
    Line(10); Call(twl_Script_anim_add, "hang", New(TWL_ENTRY(twl_Script____struct___17_twl_Object_o_boy_Other_11), me[hang_start]));
    Line(11); Call(twl_Script_anim_add, "hmove", New(TWL_ENTRY(twl_Script____struct___18_twl_Object_o_boy_Other_11)));
    Line(12); Call(twl_Script_anim_add, "climb", New(TWL_ENTRY(twl_Script____struct___19_twl_Object_o_boy_Other_11)));
    Line(13); Call(twl_Script_anim_add, "cmove", New(TWL_ENTRY(twl_Script____struct___20_twl_Object_o_boy_Other_11)));
    Line(14); Call(twl_Script_anim_add, "hurt", New(TWL_ENTRY(twl_Script____struct___21_twl_Object_o_boy_Other_11), me[hurt_start], me[hurt_update]));
    Line(15); Call(twl_Script_anim_add, "hurt2", New(TWL_ENTRY(twl_Script____struct___22_twl_Object_o_boy_Other_11), me[hurt2_start], me[hurt2_update]));
    Line(16); Call(twl_Script_anim_add, "lie", New(TWL_ENTRY(twl_Script____struct___23_twl_Object_o_boy_Other_11), me[lie_start], me[lie_update]));
    Line(17); Call(twl_Script_anim_add, "die", New(TWL_ENTRY(twl_Script____struct___24_twl_Object_o_boy_Other_11), me[die_start], me[die_update]));
    // stand_atk_start is not limited to standing: the air, hanging, climbing and event 6 attacks
    // and casts below take it as well, so an edit to it reaches far beyond "sword".
    Line(18); Call(twl_Script_anim_add, "sword", New(TWL_ENTRY(twl_Script____struct___25_twl_Object_o_boy_Other_11), me[stand_atk_start], me[sword_update]));
    Line(19); Call(twl_Script_anim_add, "sword2", New(TWL_ENTRY(twl_Script____struct___26_twl_Object_o_boy_Other_11), me[stand_atk_start], me[sword2_update]));
    // Squatting attacks share event 2 with the standing ones, so the start method has to tell the
    // postures apart. The five that take squat_atk_start are "ssword", "ssword2", "shook",
    // "shook2" and "scast".
    Line(20); Call(twl_Script_anim_add, "ssword", New(TWL_ENTRY(twl_Script____struct___27_twl_Object_o_boy_Other_11), me[squat_atk_start], me[ssword_update]));
    Line(21); Call(twl_Script_anim_add, "ssword2", New(TWL_ENTRY(twl_Script____struct___28_twl_Object_o_boy_Other_11), me[squat_atk_start], me[ssword2_update]));
    Line(22); Call(twl_Script_anim_add, "asword", New(TWL_ENTRY(twl_Script____struct___29_twl_Object_o_boy_Other_11), me[stand_atk_start], me[asword_update]));
    Line(23); Call(twl_Script_anim_add, "csword", New(TWL_ENTRY(twl_Script____struct___30_twl_Object_o_boy_Other_11), me[stand_atk_start], me[csword_update]));
    Line(24); Call(twl_Script_anim_add, "asword2", New(TWL_ENTRY(twl_Script____struct___31_twl_Object_o_boy_Other_11), me[stand_atk_start], me[asword2_update]));
    Line(25); Call(twl_Script_anim_add, "hsword", New(TWL_ENTRY(twl_Script____struct___32_twl_Object_o_boy_Other_11), me[stand_atk_start], me[hsword_update]));
    Line(26); Call(twl_Script_anim_add, "hsword2", New(TWL_ENTRY(twl_Script____struct___33_twl_Object_o_boy_Other_11), me[stand_atk_start], me[hsword2_update]));
    Line(27); Call(twl_Script_anim_add, "csword2", New(TWL_ENTRY(twl_Script____struct___34_twl_Object_o_boy_Other_11), me[stand_atk_start], me[csword2_update]));
    Line(28); Call(twl_Script_anim_add, "hook", New(TWL_ENTRY(twl_Script____struct___35_twl_Object_o_boy_Other_11), me[stand_atk_start], me[hook_update]));
    Line(29); Call(twl_Script_anim_add, "hook90", New(TWL_ENTRY(twl_Script____struct___36_twl_Object_o_boy_Other_11), me[stand_atk_start], me[hook90_update]));
    Line(30); Call(twl_Script_anim_add, "hook45", New(TWL_ENTRY(twl_Script____struct___37_twl_Object_o_boy_Other_11), me[stand_atk_start], me[hook45_update]));
    Line(31); Call(twl_Script_anim_add, "shook", New(TWL_ENTRY(twl_Script____struct___38_twl_Object_o_boy_Other_11), me[squat_atk_start], me[shook_update]));
    Line(32); Call(twl_Script_anim_add, "ahook", New(TWL_ENTRY(twl_Script____struct___39_twl_Object_o_boy_Other_11), me[stand_atk_start], me[ahook_update]));
    Line(33); Call(twl_Script_anim_add, "ahook45", New(TWL_ENTRY(twl_Script____struct___40_twl_Object_o_boy_Other_11), me[stand_atk_start], me[ahook45_update]));
    Line(34); Call(twl_Script_anim_add, "ahook90", New(TWL_ENTRY(twl_Script____struct___41_twl_Object_o_boy_Other_11), me[stand_atk_start], me[ahook90_update]));
    Line(35); Call(twl_Script_anim_add, "ahook45d", New(TWL_ENTRY(twl_Script____struct___42_twl_Object_o_boy_Other_11), me[stand_atk_start], me[ahook45d_update]));
    Line(36); Call(twl_Script_anim_add, "hhook", New(TWL_ENTRY(twl_Script____struct___43_twl_Object_o_boy_Other_11), me[stand_atk_start], me[hhook_update]));
    Line(37); Call(twl_Script_anim_add, "hhook45d", New(TWL_ENTRY(twl_Script____struct___44_twl_Object_o_boy_Other_11), me[stand_atk_start], me[hhook45d_update]));
    Line(38); Call(twl_Script_anim_add, "chook", New(TWL_ENTRY(twl_Script____struct___45_twl_Object_o_boy_Other_11), me[stand_atk_start], me[chook_update]));
    Line(39); Call(twl_Script_anim_add, "hook2", New(TWL_ENTRY(twl_Script____struct___46_twl_Object_o_boy_Other_11), me[stand_atk_start], me[hook2_update]));
    Line(40); Call(twl_Script_anim_add, "shook2", New(TWL_ENTRY(twl_Script____struct___47_twl_Object_o_boy_Other_11), me[squat_atk_start], me[shook2_update]));
    Line(41); Call(twl_Script_anim_add, "ahook2", New(TWL_ENTRY(twl_Script____struct___48_twl_Object_o_boy_Other_11), me[stand_atk_start], me[ahook2_update]));
    Line(42); Call(twl_Script_anim_add, "hhook2", New(TWL_ENTRY(twl_Script____struct___49_twl_Object_o_boy_Other_11), me[stand_atk_start], me[hhook2_update]));
    Line(43); Call(twl_Script_anim_add, "chook2", New(TWL_ENTRY(twl_Script____struct___50_twl_Object_o_boy_Other_11), me[stand_atk_start], me[chook2_update]));
    // Both crossings enter through cross_start but need their own update, since one ends on top of
    // the ledge in "land" and the other below it in "hang".
    Line(44); Call(twl_Script_anim_add, "cross_up", New(TWL_ENTRY(twl_Script____struct___51_twl_Object_o_boy_Other_11), me[cross_start], me[cross_up_update]));
    Line(45); Call(twl_Script_anim_add, "cross_down", New(TWL_ENTRY(twl_Script____struct___52_twl_Object_o_boy_Other_11), me[cross_start], me[cross_down_update]));
    Line(46); Call(twl_Script_anim_add, "cast", New(TWL_ENTRY(twl_Script____struct___53_twl_Object_o_boy_Other_11), me[stand_atk_start], me[cast_update]));
    Line(47); Call(twl_Script_anim_add, "scast", New(TWL_ENTRY(twl_Script____struct___54_twl_Object_o_boy_Other_11), me[squat_atk_start], me[scast_update]));
    Line(48); Call(twl_Script_anim_add, "acast", New(TWL_ENTRY(twl_Script____struct___55_twl_Object_o_boy_Other_11), me[stand_atk_start], me[acast_update]));
    Line(49); Call(twl_Script_anim_add, "hcast", New(TWL_ENTRY(twl_Script____struct___56_twl_Object_o_boy_Other_11), me[stand_atk_start], me[hcast_update]));
    Line(50); Call(twl_Script_anim_add, "ccast", New(TWL_ENTRY(twl_Script____struct___57_twl_Object_o_boy_Other_11), me[stand_atk_start], me[ccast_update]));
    Line(51); Call(twl_Script_anim_add, "skill", New(TWL_ENTRY(twl_Script____struct___58_twl_Object_o_boy_Other_11), me[skill_start], me[skill_update]));
    Line(52); Call(twl_Script_anim_add, "fly", New(TWL_ENTRY(twl_Script____struct___59_twl_Object_o_boy_Other_11)));
    // Passing hang_start ties this state to "hang": anything added there for the ledge also
    // happens on entering "fly2".
    Line(53); Call(twl_Script_anim_add, "fly2", New(TWL_ENTRY(twl_Script____struct___60_twl_Object_o_boy_Other_11), me[hang_start]));
    Line(54); Call(twl_Script_anim_add, "frush", New(TWL_ENTRY(twl_Script____struct___61_twl_Object_o_boy_Other_11), me[frush_start]));
    Line(55); Call(twl_Script_anim_add, "fsword", New(TWL_ENTRY(twl_Script____struct___62_twl_Object_o_boy_Other_11), me[stand_atk_start], me[fsword_update]));
    Line(56); Call(twl_Script_anim_add, "fsword2", New(TWL_ENTRY(twl_Script____struct___63_twl_Object_o_boy_Other_11), me[stand_atk_start], me[fsword2_update]));
    Line(57); Call(twl_Script_anim_add, "fhook", New(TWL_ENTRY(twl_Script____struct___64_twl_Object_o_boy_Other_11), me[stand_atk_start], me[fhook_update]));
    Line(58); Call(twl_Script_anim_add, "fhook2", New(TWL_ENTRY(twl_Script____struct___65_twl_Object_o_boy_Other_11), me[stand_atk_start], me[fhook2_update]));
    Line(59); Call(twl_Script_anim_add, "fcast", New(TWL_ENTRY(twl_Script____struct___66_twl_Object_o_boy_Other_11), me[stand_atk_start], me[fcast_update]));
    // This comes last because the switch needs the "born" record, and born_update later switches
    // on to "stand", which must be registered by then.
    Line(60); Call(twl_Script_anim_switch, "born");
}
