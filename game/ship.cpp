// The ship's keys, the missile tick and the prize money.
#include "game/game.h"

namespace zorvani {

void Form_KeyDown(Game&, std::int16_t, std::int16_t) {}

void timMissleController_Timer(Game&) {}

}  // namespace zorvani
