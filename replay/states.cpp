// SPDX-License-Identifier: MIT
#include "replay/states.h"

#include <charconv>

namespace zorvani::replay {
namespace {

// The timers' Enabled flags in a state line come in the order of their names.
constexpr TimerId StateTimerOrder[] = {TimerId::Fleet, TimerId::Shot, TimerId::Missile};

// Appends the JSON of one state line to `out`.
class JsonLine {
public:
    // Keeps references only, so the output string and the float texts must both outlive this
    // object.
    JsonLine(std::string& out, FloatTexts& texts) : out_(out), texts_(texts) {}

    // The name goes out unescaped, so it must hold no quote, backslash or control character.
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
        // The longest value, -9223372036854775808, takes 20 characters. to_chars writes no
        // terminating zero, so the length comes from result.ptr.
        char text[24];
        auto result = std::to_chars(text, text + sizeof text, value);
        out_.append(text, static_cast<std::size_t>(result.ptr - text));
    }
    void boolean(bool value) { out_ += value ? "true" : "false"; }

    void string(std::string_view text) {
        constexpr char hex[] = "0123456789abcdef";
        out_ += '"';
        for (char c : text) {
            // Where char is signed, a UTF-8 byte from 0x80 up would be negative and pass for a
            // control character below 0x20.
            auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (byte < 0x20) {
                out_ += "\\u00";
                out_ += hex[byte >> 4];
                out_ += hex[byte & 0xf];
            } else {
                // Bytes from 0x80 up are copied as they are, so the output is valid UTF-8 only if
                // the text is.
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
            // The comma goes before each element but the first, so none trails before the bracket.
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

    // An empty list gives [].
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
    // The sign is set apart from the digits, since the whole part of -0.5 is 0 and could not carry
    // it.
    std::string text(curScore < 0 ? 1 : 0, '-');
    if (curScore < 0) {
        // Negated as unsigned, because the lowest int64 has no positive counterpart and negating
        // it signed would overflow.
        magnitude = 0 - magnitude;
    }
    auto scale = static_cast<std::uint64_t>(CurrencyScale);
    text += std::to_string(magnitude / scale);
    std::uint64_t fraction = magnitude % scale;
    if (fraction != 0) {
        // Adding the scale puts a 1 in front that keeps the leading zeros, and substr drops it
        // again: at a scale of 10000, 50 becomes 10050, then "0050".
        std::string digits = std::to_string(fraction + scale).substr(1);
        // Cuts the trailing zeros, "0050" to "005". The fraction is not 0 here, so a digit to stop
        // at is always found.
        digits.erase(digits.find_last_not_of('0') + 1);
        text += '.' + digits;
    }
    return text;
}

// Every append inlined: the replay tool spends most of its time here.
[[gnu::flatten]] void StateJson::append(std::string& out, long lineNumber, std::string_view event,
                                        bool delivered, const Replay& replay) {
    const Game& game = replay.game();
    const Scene& scene = game.scene;
    JsonLine json(out, floatTexts_);
    json.raw("{");
    // The first key takes no comma; the others go through member.
    json.key("line");
    json.number(std::int64_t{lineNumber});
    json.member("t");
    json.number(replay.clock());
    json.member("event");
    json.string(event);
    json.member("delivered");
    json.boolean(delivered);
    json.member("intLevel");
    // Widened explicitly: a narrower integer converts equally well to float and to int64, and the
    // call to number would be ambiguous.
    json.number(std::int64_t{game.intLevel});
    json.member("curScore");
    // Unquoted, the amount is a JSON number, with its exact decimals rather than a float's
    // rounding.
    json.raw(amountText(game.curScore));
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
    json.numbers(replay.drawn());
    // The line feed ends the record. Those inside strings were escaped, so a caption cannot split
    // the line.
    json.raw("}\n");
}

}  // namespace zorvani::replay
