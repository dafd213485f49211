// The game's code for the stage tests and the stage benchmark: the stage
// objects (o_stage and its directors) and the script library run as the game
// has them; every other object event and room creation code is emptied, and
// the objects a stage talks to get small stand-ins that do only what the
// stage relies on and record what it asked for:
//
//   - the logo (the start-up room's Create) makes the persistent o_audio and
//     o_input and sets the game's globals from g_setup, as o_game would;
//   - o_view holds the English font the HUD texts use;
//   - o_audio's bgm_play and bgm_stop record their calls in g_music;
//   - o_input's jump(n) answers g_jump[n];
//   - a player (o_boy, o_girl) stands in its ground posture (anim_event 2),
//     with the states "stand", "jump", "fly" and "fly2" a director may enter
//     and its stop() is counted in its variable stopped;
//   - o_born moves 1 pixel up and its valid() is the view test of the game's
//     respawn spots;
//   - o_enemy03 waits in "wait" (a real animation state) with miss 1 and the
//     hp g_bossHp; o_enemy08, o_enemy19, o_enemy25, o_enemy32, o_enemy33 and o_enemy41 only take
//     g_bossHp; o_enemy31's init(a, b) keeps a and b in min_y and max_y;
//   - the enemies, bosses, boxes and gates the later directors make
//     (o_enemy10, o_enemy47, o_box_fly, o_plat09, ...) take the hp g_bossHp,
//     bind an init that records its calls in g_inits, a work and an open
//     that count their calls in worked and opened, have the states "wait",
//     "leave", "cast", "acast" and "acast2" (entering "wait"), and keep the
//     director's step of the moment they were made in made_at_step; a test makes one report
//     to the director (user event 0 of o_stage) with ReportToStage.
#pragma once
#include <string>
#include <vector>

#include "script/CompiledLinkage.h"

namespace stagetest {

struct Setup {
    int two = 0;
    int ri = 0;
    double hp[2] = {16, 16};
    double bp[2] = {0, 0};
    double sp[2] = {0, 0};
    double lv[2] = {0, 0};
    double endu[2] = {0, 0};
    double vice[2] = {-1, -1};
    double vice_num[2] = {0, 0};
    double stage = 0;
    double born_step = 0;
};

struct MusicCall {
    long long frame;
    std::string what;  // "play" or "stop"
    double value;      // the sound played, or the stop's time (-1 left out)
};

// An init call of a recording stand-in.
struct InitCall {
    long long frame;
    int object;
    int id;
    double x, y;
    std::vector<double> args;
};

extern Setup g_setup;
extern std::vector<InitCall> g_inits;
extern double g_bossHp;
extern bool g_jump[2];
extern std::vector<MusicCall> g_music;

// Puts every stand-in back to its default (between tests).
void ResetStandIns();

int StageLinkage(CompiledCodeLinkage* linkage);

// The instance runs user event 0 of every o_stage, as a beaten enemy does.
void ReportToStage(int id);

}  // namespace stagetest
