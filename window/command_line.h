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

// Holds every one of the standard descriptors 0, 1 and 2 that is closed open on /dev/null, the
// wrong way round: using it fails as using the closed one would, and no file that the program
// opens later takes its number (a recording on descriptor 2 would receive every message).
void holdClosedStandardDescriptors();

// Parses argv with the options already added to parser, and --help and --version. Returns the
// exit status when the program ends on its command line: 0 after the help or the version on
// standard output, 2 after a mistake told on standard error (1 when standard output fails).
// Needs no QCoreApplication and no display. From here on Qt's warnings that the user can do
// nothing about are not printed.
std::optional<int> readCommandLine(QCommandLineParser& parser, const ProgramText& program, int argc,
                                   char* argv[]);

// Tells a mistake in the command line on standard error, with where to find help; returns the
// exit status of a mistake, 2.
int refuseCommandLine(const ProgramText& program, const QString& mistake);

// The value of `option` after readCommandLine, as the very bytes of its argument: a file name
// need not be text in any encoding, and the parser's value has lost the bytes that are not.
std::string optionBytes(const QCommandLineParser& parser, const QCommandLineOption& option,
                        int argc, char* argv[]);

}  // namespace zorvani
