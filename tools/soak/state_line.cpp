// SPDX-License-Identifier: MIT
#include "tools/soak/state_line.h"

#include <cctype>
#include <charconv>

namespace soak {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Walks one JSON text and checks its grammar while reading it.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    void expect(char c) {
        if (!consume(c)) {
            fail(std::string("expected '") + c + "'");
        }
    }

    bool consume(char c) {
        skipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // The raw text between the quotes; escapes are checked but left as written.
    std::string_view string() {
        expect('"');
        std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != '"') {
            if (static_cast<unsigned char>(text_[pos_]) < 0x20) {
                fail("control character in a string");
            }
            if (text_[pos_] == '\\') {
                skipEscape();
            } else {
                ++pos_;
            }
        }
        if (pos_ == text_.size()) {
            fail("unterminated string");
        }
        return text_.substr(start, pos_++ - start);
    }

    std::string_view number() {
        skipBlanks();
        std::size_t start = pos_;
        consumeChar('-');
        if (!consumeChar('0') && !digits()) {
            fail("expected a number");
        }
        if (consumeChar('.') && !digits()) {
            fail("no digits after the decimal point");
        }
        if (consumeChar('e') || consumeChar('E')) {
            if (!consumeChar('+')) {
                consumeChar('-');
            }
            if (!digits()) {
                fail("no digits in the exponent");
            }
        }
        return text_.substr(start, pos_ - start);
    }

    bool boolean() {
        skipBlanks();
        if (text_.substr(pos_, 4) == "true") {
            pos_ += 4;
            return true;
        }
        if (text_.substr(pos_, 5) == "false") {
            pos_ += 5;
            return false;
        }
        fail("expected true or false");
    }

    void skipValue() {
        skipBlanks();
        char c = pos_ < text_.size() ? text_[pos_] : '\0';
        if (c == '{') {
            readMembers([this](std::string_view) { skipValue(); });
        } else if (c == '[') {
            readElements([this] { skipValue(); });
        } else if (c == '"') {
            string();
        } else if (c == 't' || c == 'f') {
            boolean();
        } else if (text_.substr(pos_, 4) == "null") {
            pos_ += 4;
        } else {
            number();
        }
    }

    // Reads an object, handing each key to `member`, which must read the value.
    template <typename Member>
    void readMembers(Member member) {
        expect('{');
        if (consume('}')) {
            return;
        }
        do {
            std::string_view key = string();
            expect(':');
            member(key);
        } while (consume(','));
        expect('}');
    }

    // Reads an array, calling `element` once per element to read it.
    template <typename Element>
    void readElements(Element element) {
        expect('[');
        if (consume(']')) {
            return;
        }
        do {
            element();
        } while (consume(','));
        expect(']');
    }

    void expectEnd() {
        skipBlanks();
        if (pos_ != text_.size()) {
            fail("text after the object");
        }
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw ParseError(what + " at column " + std::to_string(pos_ + 1));
    }

private:
    void skipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }

    bool consumeChar(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool digits() {
        std::size_t start = pos_;
        while (pos_ < text_.size() && isDigit(text_[pos_])) {
            ++pos_;
        }
        return pos_ > start;
    }

    void skipEscape() {
        ++pos_;
        if (pos_ == text_.size()) {
            fail("unterminated escape");
        }
        char c = text_[pos_++];
        if (c == 'u') {
            for (int i = 0; i < 4; ++i, ++pos_) {
                if (pos_ == text_.size() ||
                    !std::isxdigit(static_cast<unsigned char>(text_[pos_]))) {
                    fail("bad \\u escape");
                }
            }
        } else if (std::string_view("\"\\/bfnrt").find(c) == std::string_view::npos) {
            fail("bad escape");
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::int64_t integerOf(JsonReader& reader) {
    std::string_view text = reader.number();
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        reader.fail("expected a whole number, got " + std::string(text));
    }
    return value;
}

double doubleOf(JsonReader& reader) {
    std::string_view text = reader.number();
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        reader.fail("number out of range: " + std::string(text));
    }
    return value;
}

// A currency amount, read exactly: whole digits and at most four decimals, no exponent.
std::int64_t amountOf(JsonReader& reader) {
    std::string_view text = reader.number();
    bool negative = !text.empty() && text.front() == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    std::size_t point = digits.find('.');
    std::string_view whole = digits.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? "" : digits.substr(point + 1);
    if (whole.find_first_not_of("0123456789") != std::string_view::npos || fraction.size() > 4 ||
        fraction.find_first_not_of("0123456789") != std::string_view::npos || whole.size() > 14) {
        reader.fail("not a currency amount: " + std::string(text));
    }
    std::int64_t scaled = 0;
    std::from_chars(whole.data(), whole.data() + whole.size(), scaled);
    std::int64_t decimals = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        decimals = decimals * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    scaled = scaled * CurrencyScale + decimals;
    return negative ? -scaled : scaled;
}

struct SpriteKeys {
    bool left = false, top = false, visible = false, tag = false;
};

Sprite spriteOf(JsonReader& reader, bool withTag) {
    Sprite sprite;
    SpriteKeys seen;
    reader.readMembers([&](std::string_view key) {
        if (key == "Left") {
            sprite.Left = doubleOf(reader);
            seen.left = true;
        } else if (key == "Top") {
            sprite.Top = doubleOf(reader);
            seen.top = true;
        } else if (key == "Visible") {
            sprite.Visible = reader.boolean();
            seen.visible = true;
        } else if (key == "Tag") {
            sprite.Tag = reader.string();
            seen.tag = true;
        } else {
            reader.skipValue();
        }
    });
    if (!seen.left || !seen.top || !seen.visible || (withTag && !seen.tag)) {
        reader.fail("a sprite lacks Left, Top, Visible or Tag");
    }
    return sprite;
}

void readInvaders(JsonReader& reader, std::array<Sprite, 30>& invaders) {
    std::size_t count = 0;
    reader.readElements([&] {
        if (count == invaders.size()) {
            reader.fail("more than 30 invaders");
        }
        invaders[count++] = spriteOf(reader, true);
    });
    if (count != invaders.size()) {
        reader.fail("only " + std::to_string(count) + " invaders");
    }
}

}  // namespace

StateLine parseStateLine(std::string_view text) {
    JsonReader reader(text);
    StateLine state;
    constexpr std::string_view required[] = {"line",        "event",    "delivered",
                                             "intLevel",    "curScore", "fradestroyed",
                                             "imgYourShip", "imgBaddie"};
    std::array<bool, std::size(required)> seen{};
    reader.readMembers([&](std::string_view key) {
        for (std::size_t i = 0; i < std::size(required); ++i) {
            if (key == required[i]) {
                if (seen[i]) {
                    reader.fail("key " + std::string(key) + " twice");
                }
                seen[i] = true;
            }
        }
        if (key == "line") {
            state.line = integerOf(reader);
        } else if (key == "event") {
            state.event = reader.string();
        } else if (key == "delivered") {
            state.delivered = reader.boolean();
        } else if (key == "intLevel") {
            state.intLevel = integerOf(reader);
        } else if (key == "curScore") {
            state.curScore = amountOf(reader);
        } else if (key == "fradestroyed") {
            state.fradestroyed = reader.boolean();
        } else if (key == "imgYourShip") {
            state.imgYourShip = spriteOf(reader, false);
        } else if (key == "imgBaddie") {
            readInvaders(reader, state.imgBaddie);
        } else {
            reader.skipValue();
        }
    });
    reader.expectEnd();
    for (std::size_t i = 0; i < std::size(required); ++i) {
        if (!seen[i]) {
            reader.fail("no key " + std::string(required[i]));
        }
    }
    return state;
}

}  // namespace soak
