// SPDX-License-Identifier: MIT
// One state line of the replay tool read with Qt's JSON reader, and its values by dotted paths
// such as "imgBaddie.9.Left".
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>
#include <string>
#include <string_view>

namespace zorvani::replay::testing {

// A line that is one JSON object; nothing when it is not.
inline std::optional<QJsonObject> stateObject(std::string_view line) {
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(line.data(), static_cast<qsizetype>(line.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// The value at `path` in `state`; nothing when there is none.
inline std::optional<QJsonValue> jsonValueAt(const QJsonObject& state, std::string_view path) {
    QJsonValue value = state;
    while (!path.empty()) {
        std::size_t dot = path.find('.');
        QString step = QString::fromUtf8(path.substr(0, dot));
        path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
        bool index = false;
        qsizetype position = step.toLongLong(&index);
        value = value.isArray() && index ? value.toArray().at(position) : value.toObject()[step];
        if (value.isUndefined()) {
            return std::nullopt;
        }
    }
    return value;
}

inline std::optional<QJsonValue> jsonValueAt(std::string_view line, std::string_view path) {
    auto state = stateObject(line);
    return state ? jsonValueAt(*state, path) : std::nullopt;
}

// A value as compact JSON text: "300", "0.25", "\"tick fleet\"", "[]", "{\"Left\":720,...}".
inline std::string jsonText(const QJsonValue& value) {
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2).toStdString();
}

// The value that a JSON text stands for, in the same compact form; nothing when it is not JSON.
inline std::optional<std::string> normalJson(std::string_view text) {
    std::string array = "[" + std::string(text) + "]";
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(array), &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        return std::nullopt;
    }
    return jsonText(document.array().first());
}

}  // namespace zorvani::replay::testing
