// Connects the world modules to one another: the instances' world access,
// the frame loop's room entries and instance hooks, the script layer's
// instance hooks and the event module's room query.
#pragma once

// Installs every hook; calling it again installs the same hooks again.
void World_InstallHooks();
