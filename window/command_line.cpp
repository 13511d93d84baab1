// SPDX-License-Identifier: MIT
#include "window/command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <string_view>

#include "replay/script.h"

namespace zorvani {
namespace {

constexpr int UsageError = 2;

// The bytes of the argument, or of its part before '=', that Qt read as `text`, quoted as a
// message shows them: every byte that is not printable escaped, and a long one cut short.
QString quotedArgument(const QString& text, int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        for (std::string_view part : {argument, argument.substr(0, argument.find('='))}) {
            if (QString::fromLocal8Bit(part.data(), static_cast<qsizetype>(part.size())) == text) {
                return QString::fromStdString(replay::quoted(part));
            }
        }
    }
    return QString::fromStdString(replay::quoted(text.toStdString()));
}

// The argument as the user wrote it, for an option name that QCommandLineParser reports bare.
QString writtenOption(const QStringList& arguments, const QString& name) {
    for (const QString& argument : arguments) {
        const QString option = argument.section(u'=', 0, 0);
        if (option == QStringLiteral("-") + name || option == QStringLiteral("--") + name) {
            return option;
        }
    }
    return name;
}

// Qt's own wording of a mistake ("Missing value after '--record'.") in the programs' style.
QString inOwnStyle(QString message) {
    if (message.endsWith(u'.')) {
        message.chop(1);
    }
    if (!message.isEmpty()) {
        message[0] = message[0].toLower();
    }
    return message;
}

QtMessageHandler printMessage = nullptr;

// Without XDG_RUNTIME_DIR Qt says so on every start and picks a directory of its own.
void dropUnactionable(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg &&
        message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
        return;
    }
    printMessage(type, context, message);
}

// A full disk or a closed pipe is a failure, not a help text shown.
int print(const ProgramText& program, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    if (std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), stdout) !=
            static_cast<size_t>(bytes.size()) ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: cannot write to standard output\n", qPrintable(program.name));
        return 1;
    }
    return 0;
}

// QCommandLineParser names the program in its usage line after the running application.
QString helpText(QCommandLineParser& parser, const ProgramText& program) {
    QByteArray name = program.name.toLocal8Bit();
    int argc = 1;
    char* argv[] = {name.data(), nullptr};
    QCoreApplication naming(argc, argv);
    return parser.helpText();
}

}  // namespace

void holdClosedStandardDescriptors() {
    const int wrongWay[] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            ::open("/dev/null", wrongWay[fd]);
        }
    }
}

int refuseCommandLine(const ProgramText& program, const QString& mistake) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n",
                 qPrintable(program.name), qPrintable(mistake), qPrintable(program.name));
    return UsageError;
}

std::optional<int> readCommandLine(QCommandLineParser& parser, const ProgramText& program, int argc,
                                   char* argv[]) {
    if (!printMessage) {
        printMessage = qInstallMessageHandler(dropUnactionable);
    }
    parser.setApplicationDescription(program.description);
    // One dash or two: -reverse is refused as a whole, not read as -r -e -v ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);

    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        return refuseCommandLine(
            program, unknown.isEmpty()
                         ? inOwnStyle(parser.errorText())
                         : QStringLiteral("unknown option %1")
                               .arg(quotedArgument(writtenOption(arguments.mid(1), unknown.first()),
                                                   argc, argv)));
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refuseCommandLine(
            program, QStringLiteral("unexpected argument %1")
                         .arg(quotedArgument(parser.positionalArguments().first(), argc, argv)));
    }
    if (parser.isSet(help)) {
        return print(program, helpText(parser, program));
    }
    if (parser.isSet(version)) {
        return print(program,
                     QStringLiteral("%1 %2\n").arg(program.name, QStringLiteral(ZORVANI_VERSION)));
    }
    return std::nullopt;
}

std::string optionBytes(const QCommandLineParser& parser, const QCommandLineOption& option,
                        int argc, char* argv[]) {
    const QString value = parser.value(option);
    auto isValue = [&](std::string_view bytes) {
        return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size())) == value;
    };
    // The last one given is the parser's value.
    for (int i = argc - 1; i > 0; --i) {
        const std::string_view argument = argv[i];
        for (const QString& name : option.names()) {
            for (const QString& dashes : {QStringLiteral("-"), QStringLiteral("--")}) {
                const std::string written = (dashes + name).toStdString();
                if (argument == written && i + 1 < argc && isValue(argv[i + 1])) {
                    return argv[i + 1];
                }
                if (argument.starts_with(written + '=') &&
                    isValue(argument.substr(written.size() + 1))) {
                    return std::string(argument.substr(written.size() + 1));
                }
            }
        }
    }
    return value.toStdString();
}

}  // namespace zorvani
