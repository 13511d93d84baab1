// The fleet tick.
#include "game/game.h"

namespace zorvani {

void timBaddieController_Timer(Game&) {}

}  // namespace zorvani
