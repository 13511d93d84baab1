// SPDX-License-Identifier: MIT
#include "tools/soak/state_line.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace soak {
namespace {

// Amounts up to ten thousand million keep their four decimals exactly in a double.
constexpr double LargestAmount = 1e10;

[[noreturn]] void fail(const std::string& why) {
    throw ParseError(why);
}

// value gives Undefined for a missing key but Null for a JSON null, so a null passes here and is
// refused by the type test that follows.
QJsonValue member(const QJsonObject& object, const char* key) {
    QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isUndefined()) {
        fail(std::string("no key ") + key);
    }
    return value;
}

bool booleanOf(const QJsonObject& object, const char* key) {
    QJsonValue value = member(object, key);
    if (!value.isBool()) {
        fail(std::string(key) + " is not true or false");
    }
    return value.toBool();
}

double numberOf(const QJsonObject& object, const char* key) {
    QJsonValue value = member(object, key);
    if (!value.isDouble()) {
        fail(std::string(key) + " is not a number");
    }
    return value.toDouble();
}

std::int64_t integerOf(const QJsonObject& object, const char* key) {
    double value = numberOf(object, key);
    // 1e15 lies below 2^53, up to which a double holds whole numbers exactly, so the cast loses
    // nothing and stays in range. 3.0 passes as 3, while 3.5 is refused.
    if (value != std::trunc(value) || std::abs(value) > 1e15) {
        fail(std::string(key) + " is not a whole number");
    }
    return static_cast<std::int64_t>(value);
}

// The amount times 10,000, which must be whole: the replay tool prints at most four decimals.
std::int64_t amountOf(const QJsonObject& object, const char* key) {
    double amount = numberOf(object, key);
    // Scaling can leave a tiny binary error, so the nearest whole number is taken and a gap of up
    // to 0.05 is forgiven. A fifth decimal leaves a gap of about 0.1 or more: 1.23456 gives
    // 12345.6, which is 0.4 away from 12346 and refused.
    double scaled = amount * CurrencyScale;
    double whole = std::nearbyint(scaled);
    if (std::abs(amount) > LargestAmount || std::abs(scaled - whole) > 0.05) {
        fail(std::string(key) + " is not a currency amount");
    }
    return static_cast<std::int64_t>(whole);
}

// Throws at the first key that is missing or of the wrong type. Without withTag the Tag key is not
// looked at and Tag stays empty.
Sprite spriteOf(const QJsonValue& value, bool withTag) {
    if (!value.isObject()) {
        fail("a sprite is not an object");
    }
    QJsonObject object = value.toObject();
    Sprite sprite;
    sprite.Left = numberOf(object, "Left");
    sprite.Top = numberOf(object, "Top");
    sprite.Visible = booleanOf(object, "Visible");
    if (withTag) {
        QJsonValue tag = member(object, "Tag");
        if (!tag.isString()) {
            fail("a Tag is not a string");
        }
        sprite.Tag = tag.toString().toStdString();
    }
    return sprite;
}

void readInvaders(const QJsonValue& value, std::array<Sprite, 30>& invaders) {
    // toArray gives an empty array for a value of another type, so it can run before the isArray
    // test.
    QJsonArray array = value.toArray();
    if (!value.isArray() || static_cast<std::size_t>(array.size()) != invaders.size()) {
        fail("imgBaddie is not an array of 30 invaders");
    }
    for (std::size_t j = 0; j < invaders.size(); ++j) {
        invaders[j] = spriteOf(array[static_cast<qsizetype>(j)], true);
    }
}

}  // namespace

StateLine parseStateLine(std::string_view text) {
    QJsonParseError error{};
    // fromRawData borrows the bytes of text with their length instead of copying them, so text
    // needs no terminating zero but must stay alive during the parse.
    QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        fail(error.errorString().toStdString() + " at offset " + std::to_string(error.offset));
    }
    // A JSON array is a well-formed document too, so it gets past the parse error test.
    if (!document.isObject()) {
        fail("not an object");
    }
    QJsonObject object = document.object();
    StateLine state;
    // The keys are read one after another and the first failure throws, so a caller gets a
    // completely filled StateLine or none.
    state.line = integerOf(object, "line");
    QJsonValue event = member(object, "event");
    if (!event.isString()) {
        fail("event is not a string");
    }
    state.event = event.toString().toStdString();
    state.delivered = booleanOf(object, "delivered");
    state.intLevel = integerOf(object, "intLevel");
    state.curScore = amountOf(object, "curScore");
    state.fradestroyed = booleanOf(object, "fradestroyed");
    state.imgYourShip = spriteOf(member(object, "imgYourShip"), false);
    readInvaders(member(object, "imgBaddie"), state.imgBaddie);
    return state;
}

}  // namespace soak
