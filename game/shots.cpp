// The shot tick.
#include "game/game.h"

namespace zorvani {

void timBaddieShotTimer_Timer(Game&) {}

}  // namespace zorvani
