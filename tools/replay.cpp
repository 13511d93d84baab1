/*
 * Plays script commands against one game object and describes the state after them as lines of
 * JSON. runScript parses an input line and passes its command to Replay::run, which calls the
 * matching game handler through deliver and then has writeState append to a shared text buffer.
 * deliver also reports to the schedule after the handler, so that a later advance of the clock t_
 * finds the timers as the handlers left them. Random numbers gather in drawn_, which has to be
 * emptied before an event for its state to list that event's own draws.
 */
#include "tools/replay.h"

#include <charconv>

namespace zorvani::replay {
namespace {

using std::chrono::milliseconds;

// Ticks due at the same time go to the timers in this order.
void (*tickHandler(TimerId id))(Game&) {
    switch (id) {
        case TimerId::Shot:
            return timBaddieShotTimer_Timer;
        case TimerId::Missile:
            return timMissleController_Timer;
        case TimerId::Fleet:
            break;
    }
    // Fleet breaks out of the switch to reach this return, so a value outside the enumerators also
    // yields a handler instead of running off the end.
    return timBaddieController_Timer;
}

std::string_view tickEvent(TimerId id) {
    switch (id) {
        case TimerId::Shot:
            return "tick shot";
        case TimerId::Missile:
            return "tick missile";
        case TimerId::Fleet:
            break;
    }
    return "tick fleet";
}

void appendFloat(std::string& out, float value) {
    char text[32];
    // Gives the shortest digits that read back as the same float, whatever the locale. to_chars
    // writes no terminating NUL, so result.ptr marks the end.
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void appendInteger(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void appendBool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

void appendString(std::string& out, std::string_view text) {
    constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and count as a control
        // character below. As unsigned it passes through unchanged, which keeps UTF-8 sequences
        // whole.
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        } else {
            out += c;
        }
    }
    out += '"';
}

// The key is not escaped, so it must hold no quote, backslash or control character.
void appendKey(std::string& out, std::string_view key) {
    out += '"';
    out += key;
    out += "\":";
}

// Leaves the object open so that appendBaddies can add a Tag; the caller writes the closing brace.
void appendSprite(std::string& out, const Sprite& sprite) {
    out += "{\"Left\":";
    appendFloat(out, sprite.Left);
    out += ",\"Top\":";
    appendFloat(out, sprite.Top);
    out += ",\"Visible\":";
    appendBool(out, sprite.Visible);
}

void appendObject(std::string& out, std::string_view key, const Sprite& sprite) {
    appendKey(out, key);
    appendSprite(out, sprite);
    // The trailing comma means that another member has to follow; in writeState the rnd array
    // comes last and ends the list.
    out += "},";
}

void appendBaddies(std::string& out, const Scene& scene) {
    appendKey(out, "imgBaddie");
    out += '[';
    for (std::int16_t j = 0; j < 30; ++j) {
        const Image& baddie = scene.imgBaddie(j);
        if (j > 0) {
            out += ',';
        }
        appendSprite(out, baddie);
        out += ",\"Tag\":";
        appendString(out, baddie.Tag);
        out += '}';
    }
    out += "],";
}

void appendShots(std::string& out, const Scene& scene) {
    appendKey(out, "shaBaddieShot");
    out += '[';
    for (std::int16_t k = 0; k < 10; ++k) {
        if (k > 0) {
            out += ',';
        }
        appendSprite(out, scene.shaBaddieShot(k));
        out += '}';
    }
    out += "],";
}

}  // namespace

// Turns the scaled integer into exact decimal text without floating point. If the scale were
// 10000, 12500 would split into 1 and 2500 and give 1.25.
std::string amountText(std::int64_t curScore) {
    auto magnitude = static_cast<std::uint64_t>(curScore);
    std::string text;
    if (curScore < 0) {
        // Negating as unsigned also works for the smallest int64, whose signed negation would
        // overflow.
        magnitude = 0 - magnitude;
        text = "-";
    }
    auto scale = static_cast<std::uint64_t>(CurrencyScale);
    text += std::to_string(magnitude / scale);
    std::uint64_t fraction = magnitude % scale;
    if (fraction != 0) {
        // Adding the scale keeps leading zeros, given a power of ten: with 10000, a fraction of 50
        // becomes 10050, then 0050, and 005 once the trailing zero goes.
        std::string digits = std::to_string(fraction + scale).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        text += '.' + digits;
    }
    return text;
}

Replay::Replay(SnapshotWriter snapshot)
    : schedule_(game_.scene, milliseconds(0)), snapshot_(std::move(snapshot)) {
    game_.scene.frmZorvani.Top = 0;
    game_.scene.frmZorvani.Height = 16200;
    game_.rnd.record(&drawn_);
}

// t_ must already stand at the event's time, and the schedule is told after the handler because it
// has to see the timers as the handler left them.
template <typename Handler>
void Replay::deliver(Handler handler) {
    handler(game_);
    schedule_.afterEvent(game_.scene, milliseconds(t_));
}

bool Replay::deliverTick(TimerId id) {
    // A disabled timer gets no tick: neither the handler nor the schedule is called, and the state
    // line says delivered false.
    if (!timerOf(game_.scene, id).Enabled) {
        return false;
    }
    deliver(tickHandler(id));
    return true;
}

void Replay::advance(std::int64_t ms, long lineNumber, std::string& out) {
    const std::int64_t end = t_ + ms;
    // Asks the schedule afresh after each tick, since the handler may have changed the timers.
    // From t 50, an advance of 100 with one tick due at 120 prints a state at 120 and leaves the
    // clock at 150.
    while (auto tick = schedule_.takeDue(milliseconds(end))) {
        t_ = std::chrono::duration_cast<milliseconds>(tick->due).count();
        drawn_.clear();
        // The schedule holds enabled timers only, so every tick it hands out is delivered.
        deliverTick(tick->timer);
        writeState(lineNumber, tickEvent(tick->timer), true, out);
    }
    t_ = end;
}

Replay::Outcome Replay::run(const Command& command, long lineNumber, std::string& out,
                            std::string& error) {
    drawn_.clear();
    Scene& scene = game_.scene;
    bool delivered = false;
    switch (command.kind) {
        case CommandKind::TickFleet:
            delivered = deliverTick(TimerId::Fleet);
            break;
        case CommandKind::TickShot:
            delivered = deliverTick(TimerId::Shot);
            break;
        case CommandKind::TickMissile:
            delivered = deliverTick(TimerId::Missile);
            break;
        case CommandKind::Key:
            deliver([&](Game& game) { Form_KeyDown(game, command.keyCode, command.shift); });
            delivered = true;
            break;
        case CommandKind::ClickRestart:
            // Read before the handler runs, because the handler may change the frame's visibility.
            delivered = scene.fradestroyed.Visible;
            if (delivered) {
                deliver(cmdRestart_Click);
            }
            break;
        case CommandKind::ClickQuit:
            delivered = scene.fradestroyed.Visible;
            if (delivered) {
                deliver(cmdQuit_Click);
                // Returning here skips the common writeState below, so the last state is written
                // first.
                writeState(lineNumber, command.event, true, out);
                return Outcome::Quit;
            }
            break;
        case CommandKind::Advance:
            // Subtracting from the limit avoids the overflow that t_ + ms could cause. With 5 ms
            // left, an advance of 5 passes and one of 6 is refused before any tick runs.
            if (command.ms > MaxClockMs - t_) {
                error = "out of range: the clock would pass " + std::to_string(MaxClockMs) + " ms";
                return Outcome::Bad;
            }
            advance(command.ms, lineNumber, out);
            // advance has written a state for each tick, so none follows here; an advance with no
            // tick due prints nothing.
            return Outcome::Go;
        case CommandKind::Window:
            // Sets the scene directly, without a handler, so delivered stays false and the
            // schedule is not told.
            scene.frmZorvani.Top = command.top;
            scene.frmZorvani.Height = command.height;
            break;
        case CommandKind::Rnd:
            for (float u : command.values) {
                game_.rnd.queue(u);
            }
            break;
        case CommandKind::Level:
            game_.intLevel = command.level;
            break;
        case CommandKind::State:
            break;
        case CommandKind::Snapshot:
            if (!snapshot_(scene, command.path)) {
                error = "cannot write the snapshot to " + quoted(command.path);
                return Outcome::Bad;
            }
            break;
    }
    writeState(lineNumber, command.event, delivered, out);
    return Outcome::Go;
}

void Replay::writeState(long lineNumber, std::string_view event, bool delivered,
                        std::string& out) const {
    const Scene& scene = game_.scene;
    out += "{\"line\":";
    appendInteger(out, lineNumber);
    out += ",\"t\":";
    appendInteger(out, t_);
    out += ",\"event\":";
    appendString(out, event);
    out += ",\"delivered\":";
    appendBool(out, delivered);
    out += ",\"intLevel\":";
    appendInteger(out, game_.intLevel);
    out += ",\"curScore\":";
    // Goes in unquoted, as a JSON number with its exact digits.
    out += amountText(game_.curScore);
    out += ",\"lblLevel\":";
    appendString(out, scene.lblLevel.Caption);
    out += ",\"lblScore\":";
    appendString(out, scene.lblScore.Caption);
    out += ",\"timBaddieController\":";
    appendBool(out, scene.timBaddieController.Enabled);
    out += ",\"timBaddieShotTimer\":";
    appendBool(out, scene.timBaddieShotTimer.Enabled);
    out += ",\"timMissleController\":";
    appendBool(out, scene.timMissleController.Enabled);
    out += ",\"fradestroyed\":";
    appendBool(out, scene.fradestroyed.Visible);
    out += ',';
    appendObject(out, "imgYourShip", scene.imgYourShip);
    appendObject(out, "imgYourMissles", scene.imgYourMissles);
    appendObject(out, "imgYourDead", scene.imgYourDead);
    appendBaddies(out, scene);
    appendShots(out, scene);
    appendKey(out, "rnd");
    out += '[';
    for (std::size_t i = 0; i < drawn_.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        appendFloat(out, drawn_[i]);
    }
    out += "]}\n";
}

int runScript(std::istream& in, std::FILE* out, std::FILE* err, const SnapshotWriter& snapshot) {
    constexpr std::size_t flushSize = 1 << 16;
    Replay replay(snapshot);
    std::string line;
    std::string buffer;
    std::string error;
    long lineNumber = 0;
    auto flush = [&] {
        std::fwrite(buffer.data(), 1, buffer.size(), out);
        std::fflush(out);
        buffer.clear();
    };
    while (std::getline(in, line)) {
        // Counts blank lines too, so that messages and states name the script's real line.
        ++lineNumber;
        ParsedLine parsed = parseLine(line);
        Replay::Outcome outcome = Replay::Outcome::Go;
        if (!parsed.error.empty()) {
            error = std::move(parsed.error);
            outcome = Replay::Outcome::Bad;
        } else if (parsed.command) {
            outcome = replay.run(*parsed.command, lineNumber, buffer, error);
        }
        if (outcome == Replay::Outcome::Bad) {
            // States from before the bad line go out ahead of the message.
            flush();
            std::fprintf(err, "zorvani-replay: line %ld: %s\n", lineNumber, error.c_str());
            return 2;
        }
        if (outcome == Replay::Outcome::Quit) {
            break;
        }
        if (buffer.size() >= flushSize) {
            flush();
        }
    }
    // Both the end of input and a delivered quit arrive here with states still in the buffer.
    flush();
    return 0;
}

}  // namespace zorvani::replay
