// SPDX-License-Identifier: MIT
// What the player chose in the window and finds again at the next run (the zoom, the sound's
// mute): a few keys in $XDG_CONFIG_HOME/zorvani/zorvani.conf. Each value is written whole as it is
// chosen, under the file's lock, so that two games at once or a crash lose nothing kept.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

namespace zorvani {

class KeptSettings {
public:
    // The player's own settings file; nothing without a home, or where something other than a
    // regular file has its name, which is then left alone.
    static std::unique_ptr<KeptSettings> open();
    // $XDG_CONFIG_HOME/zorvani/zorvani.conf, or under .config in the home as the best games' folder
    // is found; empty without a home.
    static QString defaultPath();

    explicit KeptSettings(const QString& path);

    std::optional<QString> text(const QString& key) const;
    void setText(const QString& key, const QString& value);
    std::optional<bool> flag(const QString& key) const;
    void setFlag(const QString& key, bool value);

    // The keys of the game's settings.
    static inline const QString ZoomKey = QStringLiteral("window/zoom");
    static inline const QString MutedKey = QStringLiteral("sound/muted");

private:
    mutable QSettings settings_;
};

}  // namespace zorvani
