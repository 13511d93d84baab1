// SPDX-License-Identifier: MIT
// The prize money as the player's regional settings write an amount of currency: the one place
// where the rules use Qt.
#include <QLocale>
#include <QString>
#include <cstdlib>

#include "game/game.h"

namespace zorvani {
namespace {

// The locale of the monetary category, chosen as the C library does. QLocale::system() takes only
// the currency symbol from LC_MONETARY and the rest of the amount's form from LC_NUMERIC. Every
// option stays the locale's own: in C, POSIX and C.UTF-8 that is no symbol and no digit grouping.
QLocale monetaryLocale() {
    for (const char* variable : {"LC_ALL", "LC_MONETARY", "LANG"}) {
        const char* name = std::getenv(variable);
        if (name != nullptr && *name != '\0') {
            return QLocale(QString::fromLocal8Bit(name));
        }
    }
    return QLocale::c();
}

}  // namespace

std::string currencyText(std::int64_t curScore) {
    double amount = static_cast<double>(curScore) / CurrencyScale;
    return monetaryLocale().toCurrencyString(amount).toStdString();
}

}  // namespace zorvani
