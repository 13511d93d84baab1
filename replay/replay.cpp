// SPDX-License-Identifier: MIT
#include "replay/replay.h"

#include <array>
#include <charconv>

namespace zorvani::replay {
namespace {

using std::chrono::milliseconds;

// The timers' Enabled flags in a state line come in the order of their names.
constexpr TimerId StateTimerOrder[] = {TimerId::Fleet, TimerId::Shot, TimerId::Missile};

// The "event" of a tick that an advance delivers, as a script line would name it.
const std::string& tickEvent(TimerId id) {
    static const auto events = [] {
        std::array<std::string, Timers.size()> texts;
        for (const TimerRow& row : Timers) {
            texts[static_cast<std::size_t>(row.id)] = "tick " + std::string(row.scriptName);
        }
        return texts;
    }();
    return events[static_cast<std::size_t>(id)];
}

// Appends the JSON of one state line to `out`.
class JsonLine {
public:
    JsonLine(std::string& out, FloatTexts& texts) : out_(out), texts_(texts) {}

    void key(std::string_view name) {
        out_ += '"';
        out_ += name;
        out_ += "\":";
    }
    // A key after the first of its object.
    void member(std::string_view name) {
        out_ += ',';
        key(name);
    }
    void raw(std::string_view text) { out_ += text; }
    void number(float value) { out_ += texts_.text(value); }
    void number(std::int64_t value) {
        char text[24];
        auto result = std::to_chars(text, text + sizeof text, value);
        out_.append(text, static_cast<std::size_t>(result.ptr - text));
    }
    void boolean(bool value) { out_ += value ? "true" : "false"; }

    void string(std::string_view text) {
        constexpr char hex[] = "0123456789abcdef";
        out_ += '"';
        for (char c : text) {
            auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (byte < 0x20) {
                out_ += "\\u00";
                out_ += hex[byte >> 4];
                out_ += hex[byte & 0xf];
            } else {
                out_ += c;
            }
        }
        out_ += '"';
    }

    // {"Left":…,"Top":…,"Visible":…, left open for a Tag.
    void openSprite(const Sprite& sprite) {
        out_ += "{\"Left\":";
        number(sprite.Left);
        out_ += ",\"Top\":";
        number(sprite.Top);
        out_ += ",\"Visible\":";
        boolean(sprite.Visible);
    }

    void sprite(const Sprite& value) {
        openSprite(value);
        out_ += '}';
    }

    void baddies(const Scene& scene) {
        out_ += '[';
        for (std::int16_t j = 0; j < BaddieCount; ++j) {
            const Image& baddie = scene.imgBaddie(j);
            out_ += j > 0 ? "," : "";
            openSprite(baddie);
            out_ += ",\"Tag\":";
            string(baddie.Tag);
            out_ += '}';
        }
        out_ += ']';
    }

    void shots(const Scene& scene) {
        out_ += '[';
        for (std::int16_t k = 0; k < ShotCount; ++k) {
            out_ += k > 0 ? "," : "";
            sprite(scene.shaBaddieShot(k));
        }
        out_ += ']';
    }

    void numbers(const std::vector<float>& values) {
        out_ += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            out_ += i > 0 ? "," : "";
            number(values[i]);
        }
        out_ += ']';
    }

private:
    std::string& out_;
    FloatTexts& texts_;
};

}  // namespace

std::string amountText(std::int64_t curScore) {
    auto magnitude = static_cast<std::uint64_t>(curScore);
    std::string text;
    if (curScore < 0) {
        magnitude = 0 - magnitude;
        text = "-";
    }
    auto scale = static_cast<std::uint64_t>(CurrencyScale);
    text += std::to_string(magnitude / scale);
    std::uint64_t fraction = magnitude % scale;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction + scale).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        text += '.' + digits;
    }
    return text;
}

Replay::Replay(SnapshotWriter snapshot)
    : schedule_(game_.scene, milliseconds(0)), snapshot_(std::move(snapshot)) {
    game_.scene.frmZorvani.Top = StartWindowTop;
    game_.scene.frmZorvani.Height = StartWindowHeight;
    game_.rnd.record(&drawn_);
}

std::optional<std::int64_t> Replay::nextDue() const {
    std::optional<TimerSchedule::Time> due = schedule_.nextDue();
    if (!due) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<milliseconds>(*due).count();
}

bool Replay::deliver(const Event& event) {
    bool delivered = zorvani::deliver(game_, event);
    schedule_.afterEvent(game_.scene, milliseconds(t_));
    return delivered;
}

void Replay::advance(std::int64_t ms, long lineNumber, std::string& out) {
    const std::int64_t end = t_ + ms;
    while (auto tick = schedule_.takeDue(milliseconds(end))) {
        t_ = std::chrono::duration_cast<milliseconds>(tick->due).count();
        drawn_.clear();
        // The schedule holds enabled timers only, so every tick it hands out is delivered.
        deliver(TimerTick{tick->timer});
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
        case CommandKind::Tick:
        case CommandKind::Key:
        case CommandKind::Click:
            delivered = deliver(command.gameEvent);
            if (game_.ended) {
                writeState(lineNumber, command.event, true, out);
                return Outcome::Quit;
            }
            break;
        case CommandKind::Advance:
            if (command.ms > MaxClockMs - t_) {
                error = "out of range: the clock would pass " + std::to_string(MaxClockMs) + " ms";
                return Outcome::Bad;
            }
            advance(command.ms, lineNumber, out);
            return Outcome::Go;
        case CommandKind::At:
            if (command.ms < t_) {
                error = "at " + std::to_string(command.ms) + " ms is before the clock's " +
                        std::to_string(t_) + " ms";
                return Outcome::Bad;
            }
            schedule_.skipTo(milliseconds(command.ms));
            t_ = command.ms;
            return Outcome::Go;
        case CommandKind::Pause:
            // Only wall time passed: the game's clock and its timers stood still.
            return Outcome::Go;
        case CommandKind::Window:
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
            if (!snapshot_) {
                break;
            }
            if (std::string failure = snapshot_(scene, command.path); !failure.empty()) {
                error = "cannot write the snapshot to " + quoted(command.path) + ": " + failure;
                return Outcome::Bad;
            }
            break;
    }
    writeState(lineNumber, command.event, delivered, out);
    return Outcome::Go;
}

void Replay::writeState(long lineNumber, std::string_view event, bool delivered, std::string& out) {
    const Scene& scene = game_.scene;
    JsonLine json(out, floatTexts_);
    json.raw("{");
    json.key("line");
    json.number(std::int64_t{lineNumber});
    json.member("t");
    json.number(t_);
    json.member("event");
    json.string(event);
    json.member("delivered");
    json.boolean(delivered);
    json.member("intLevel");
    json.number(std::int64_t{game_.intLevel});
    json.member("curScore");
    json.raw(amountText(game_.curScore));
    json.member("lblLevel");
    json.string(scene.lblLevel.Caption);
    json.member("lblScore");
    json.string(scene.lblScore.Caption);
    for (TimerId id : StateTimerOrder) {
        json.member(timerRow(id).name);
        json.boolean(timerOf(scene, id).Enabled);
    }
    json.member("fradestroyed");
    json.boolean(scene.fradestroyed.Visible);
    json.member("imgYourShip");
    json.sprite(scene.imgYourShip);
    json.member("imgYourMissles");
    json.sprite(scene.imgYourMissles);
    json.member("imgYourDead");
    json.sprite(scene.imgYourDead);
    json.member("imgBaddie");
    json.baddies(scene);
    json.member("shaBaddieShot");
    json.shots(scene);
    json.member("rnd");
    json.numbers(drawn_);
    json.raw("}\n");
}

ScriptCheck checkScript(std::istream& in) {
    Replay replay;
    ScriptReader reader(in);
    std::string out;
    ScriptCheck check;
    Replay::Outcome outcome = Replay::Outcome::Go;
    std::optional<Command> command;
    while (outcome == Replay::Outcome::Go && (command = reader.next())) {
        out.clear();
        outcome = replay.run(*command, reader.lineNumber(), out, check.error);
    }
    if (outcome != Replay::Outcome::Bad) {
        check.error = reader.error();
    }
    if (!check.error.empty()) {
        check.badLine = reader.lineNumber();
    }
    return check;
}

}  // namespace zorvani::replay
