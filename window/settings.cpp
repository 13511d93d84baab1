// SPDX-License-Identifier: MIT
#include "window/settings.h"

#include <QFile>
#include <QFileInfo>

#include "keep/folder.h"

namespace zorvani {

QString KeptSettings::defaultPath() {
    const std::string folder = xdgFolder("XDG_CONFIG_HOME", ".config");
    return folder.empty() ? QString()
                          : QFile::decodeName(QByteArray::fromStdString(folder + "/zorvani.conf"));
}

std::unique_ptr<KeptSettings> KeptSettings::open() {
    const QString path = defaultPath();
    if (path.isEmpty()) {
        return nullptr;
    }
    // A FIFO or a device there would hang or feed the reading; a folder cannot be written.
    const QFileInfo file(path);
    if (file.exists() && !file.isFile()) {
        return nullptr;
    }
    return std::make_unique<KeptSettings>(path);
}

KeptSettings::KeptSettings(const QString& path) : settings_(path, QSettings::IniFormat) {}

std::optional<QString> KeptSettings::text(const QString& key) const {
    const QVariant value = settings_.value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value.toString();
}

void KeptSettings::setText(const QString& key, const QString& value) {
    settings_.setValue(key, value);
    // Written now, not when the game ends: a crash keeps what was chosen.
    settings_.sync();
}

std::optional<bool> KeptSettings::flag(const QString& key) const {
    const std::optional<QString> value = text(key);
    if (value == QStringLiteral("true")) {
        return true;
    }
    if (value == QStringLiteral("false")) {
        return false;
    }
    return std::nullopt;
}

void KeptSettings::setFlag(const QString& key, bool value) {
    setText(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace zorvani
