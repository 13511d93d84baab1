// SPDX-License-Identifier: MIT
// The command line of the game's programs: --help, --version and the options a program adds.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <optional>
#include <string>

namespace zorvani {

struct ProgramText {
    QString name;         // as the user types it, e.g. "zorvani"
    QString description;  // one line for --help
};

// Parses argv with the options already added to parser, and --help and --version. Returns the
// exit status when the program ends on its command line: 0 after the help or the version on
// standard output, 2 after a mistake told on standard error (1 when standard output fails).
// Needs no QCoreApplication and no display. From here on Qt's warnings that the user can do
// nothing about are not printed.
std::optional<int> readCommandLine(QCommandLineParser& parser, const ProgramText& program, int argc,
                                   char* argv[]);

// The last value of `option`, read by readCommandLine, as the bytes that argv holds: the parser
// decodes every argument as text, and a file name that is not in the locale's encoding would
// come back as another name.
std::string valueBytes(const QCommandLineParser& parser, const QCommandLineOption& option, int argc,
                       char* argv[]);

}  // namespace zorvani
