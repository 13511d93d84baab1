// SPDX-License-Identifier: MIT
// The binary with bad sinks and sources: a standard output that cannot be written or is closed,
// snapshots to files that cannot be written or under names that are not text, a platform that
// cannot start, a reader that waits for each state, a huge unknown command, and a standard input
// that cannot be read. Each ends with its own status and a message, and loses no state.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace zorvani::replay::testing {
namespace {

// Runs the replay binary as a child process against a table of cases, where a Probe says what to
// feed it, how to wire its standard streams and what must come back. The one test body puts a
// fresh temporary directory in place of the mark, lets runProbe start the binary, and compares the
// returned ToolRun with the row. Output is judged as lines of JSON, the directory by the raw bytes
// of its names and by decoding the pictures in it. Messages are compared word for word unless they
// end in '*', so new wording in the binary has to be followed here.
enum class Sink { Pipe, DevFull, Closed };
enum class Source { Pipe, Directory, Closed, Zeros };

// The table fills this with designated initializers, which must follow the order of the fields
// here. A field left out keeps its default, so a bare row expects status 0, no states, no files
// and nothing on standard error.
struct Probe {
    std::string name = {};
    // Sent when the source is Pipe or lineByLine is set; with another source the child never gets
    // it.
    std::string script = {};     // "{dir}" stands for a fresh directory
    QStringList arguments = {};  // "{dir}" as above
    Sink sink = Sink::Pipe;
    Source source = Source::Pipe;
    std::map<QString, QString> environment = {};  // an empty value removes it
    bool lineByLine = false;                      // the next line only after the state of this one
    int status = 0;
    std::string err = {};  // "{dir}" as above; a trailing '*' matches any rest
    // Counts what arrives through the pipe, so it stays 0 when standard output goes to a device or
    // is closed.
    std::size_t states = 0;
    std::set<std::string> files = {};  // what the directory holds afterwards: 801 x 608 PNG files
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Probe.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const Probe& probe, std::ostream* os) {
    *os << probe.name;
}

// Replaces every mark, starting the search again from the front after each one. `dir` must
// therefore not contain the mark itself, or the loop would not end.
std::string withDir(std::string text, const std::string& dir) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
        text.replace(at, 5, dir);
    }
    return text;
}

// Counts the lines of the output and expects each to be JSON with a "rnd" key. The expectations do
// not stop the count, so a broken line is reported and still counted, and empty output gives 0.
std::size_t wholeStates(const std::string& out) {
    std::istringstream stream(out);
    std::string line;
    std::size_t count = 0;
    while (std::getline(stream, line)) {
        QJsonParseError error;
        QJsonDocument state = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.substr(0, 80);
        EXPECT_TRUE(state.object().contains("rnd")) << "not a whole state: " << line.substr(0, 80);
        ++count;
    }
    // getline also returns a last line that has no newline, so a state cut off at its end is
    // caught here.
    EXPECT_TRUE(out.empty() || out.back() == '\n');
    return count;
}

// The names in a directory as the bytes the file system holds.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    // A directory that cannot be opened gives an empty set, the same as an empty one.
    if (DIR* listing = ::opendir(dir.c_str())) {
        while (dirent* entry = ::readdir(listing)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        ::closedir(listing);
    }
    return names;
}

// Reads through a stream because a QString path could not carry a name that is not valid text. A
// missing file or one that is no PNG gives a null image of size 0 x 0, which fails the size check
// in the test.
QImage picture(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return QImage::fromData(QByteArray::fromStdString(bytes), "PNG");
}

// The defaults describe a run that never started: not finished, status -1.
struct ToolRun {
    bool finished = false;
    int status = -1;
    std::string out;
    std::string err;
    std::string stalled;  // the line whose state did not come while the tool waited for more
};

// Writes the script a line at a time, each once the states of the earlier ones have come.
void writeLineByLine(QProcess& process, const std::string& script, ToolRun& run) {
    std::istringstream lines(script);
    std::string line;
    std::size_t written = 0;
    while (std::getline(lines, line)) {
        line += '\n';
        process.write(line.data(), static_cast<qint64>(line.size()));
        ++written;
        while (std::count(run.out.begin(), run.out.end(), '\n') < static_cast<long>(written)) {
            // The 20 seconds apply to each wait, not to the whole script. The wait also fails when
            // the child ends early, and the line is then recorded as stalled too.
            if (!process.waitForReadyRead(20000)) {
                run.stalled = line;
                return;
            }
            run.out += process.readAllStandardOutput().toStdString();
        }
    }
}

ToolRun runProbe(const Probe& probe, const std::string& script, const QStringList& arguments) {
    QProcess process;
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The locale, runtime directory and platform are set before the probe's own entries, so that a
    // probe can override them. For example, an empty XDG_RUNTIME_DIR in the table removes the one
    // inserted here.
    environment.insert("LC_ALL", "en_US.UTF-8");
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.remove("QT_QPA_PLATFORM");
    for (const auto& [name, value] : probe.environment) {
        value.isEmpty() ? environment.remove(name) : environment.insert(name, value);
    }
    process.setProcessEnvironment(environment);
    if (probe.sink == Sink::DevFull) {
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
    }
    if (probe.source == Source::Directory) {
        process.setStandardInputFile(QStringLiteral("/"));
    }
    if (probe.source == Source::Zeros) {
        process.setStandardInputFile(QStringLiteral("/dev/zero"));
    }
    const Sink sink = probe.sink;
    const Source source = probe.source;
    // Runs in the child between fork and exec, after QProcess has set up the standard streams, so
    // closing a descriptor here is what the binary sees. Only async-signal-safe calls such as
    // close belong in it, and the two enums are captured by value.
    process.setChildProcessModifier([sink, source] {
        if (sink == Sink::Closed) {
            ::close(STDOUT_FILENO);
        }
        if (source == Source::Closed) {
            ::close(STDIN_FILENO);
        }
    });
    process.start(QStringLiteral(ZORVANI_REPLAY), arguments);
    ToolRun run;
    // The defaults go back unchanged, and the test then stops at its check of `finished`.
    if (!process.waitForStarted(10000)) {
        return run;
    }
    if (probe.lineByLine) {
        writeLineByLine(process, script, run);
    } else if (probe.source == Source::Pipe) {
        process.write(script.data(), static_cast<qint64>(script.size()));
    }
    // Ends the input, without which a binary that reads to the end of its script would wait until
    // the timeout below.
    process.closeWriteChannel();
    // True only for a normal exit within 60 seconds; a crash counts as not finished, whatever its
    // exit code.
    run.finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.status = process.exitCode();
    // Appends, because writeLineByLine may already have taken the first states out of the pipe.
    run.out += process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

class SinkAndSourceTest : public ::testing::TestWithParam<Probe> {};

// A run that did not finish ends the test at once, since its status and output would say nothing.
// The later checks are expectations, so one run can report several differences.
TEST_P(SinkAndSourceTest, EndsWithItsStatusAndMessageKeepingEveryState) {
    const Probe& probe = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.path().toStdString();
    QStringList arguments;
    for (const QString& argument : probe.arguments) {
        arguments << QString::fromStdString(withDir(argument.toStdString(), path));
    }
    ToolRun run = runProbe(probe, withDir(probe.script, path), arguments);
    ASSERT_TRUE(run.finished) << "crashed or hung; standard error: " << run.err.substr(0, 200);
    EXPECT_EQ(run.stalled, "") << "the tool held the states back while it waited for input";
    EXPECT_EQ(run.status, probe.status);
    std::string err = withDir(probe.err, path);
    // With a '*' the text before it must match as a prefix and standard error must hold exactly
    // one newline. The /proc/self case uses this to leave the reason open while still asking for a
    // single message.
    if (!err.empty() && err.back() == '*') {
        err.pop_back();
        EXPECT_EQ(run.err.substr(0, err.size()), err);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    } else {
        EXPECT_EQ(run.err, err);
    }
    EXPECT_EQ(wholeStates(run.out), probe.states);
    // Compares the whole set, so a leftover file fails the case just as a missing one does.
    EXPECT_EQ(entries(path), probe.files);
    for (const std::string& file : probe.files) {
        EXPECT_EQ(picture(path + "/" + file).size(), QSize(801, 608)) << file;
    }
    // By their bytes: QTemporaryDir cannot remove a name that is not text.
    for (const std::string& file : entries(path)) {
        ::unlink((path + "/" + file).c_str());
    }
}

// The second line is four non-ASCII bytes and ten million letters, 10,000,004 bytes in all, far
// over the limit of 4096 that the expected message names. The "state" before it must still come
// out, hence one state in the table.
std::string longUnknownCommand() {
    return "state\n\xff\xc3\xa9\x85" + std::string(10'000'000, 'z') + "\n";
}

const std::string Snapshots = "state\nsnapshot a.png\nstate\n";
const QStringList IntoDir = {"--snapshots", "{dir}"};

// The expected statuses follow the kind of failure: 2 for a bad script line, 3 for states that
// cannot be written, 4 for a script that cannot be read. `files` describes the temporary
// directory, so it stays empty for the cases aimed at /dev and /proc/self. The lambda at the end
// turns `name` into the test's name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Replay, SinkAndSourceTest,
    ::testing::Values(
        Probe{.name = "StatesToAFullDevice",
              .script = "state\nstate\n",
              .sink = Sink::DevFull,
              .status = 3,
              .err = "zorvani-replay: cannot write the states: No space left on device\n"},
        Probe{.name = "StatesToAClosedOutput",
              .script = "state\nstate\n",
              .sink = Sink::Closed,
              .status = 3,
              .err = "zorvani-replay: cannot write the states: Bad file descriptor\n"},
        // A device is no file that this run wrote: it is never written onto.
        Probe{
            .name = "SnapshotOntoADevice",
            .script = "state\nsnapshot full\nstate\n",
            .arguments = {"--snapshots", "/dev"},
            .status = 2,
            .err = "zorvani-replay: line 2: cannot write the snapshot to \"/dev/full\": a file is "
                   "there that this run did not write\n",
            .states = 1},
        Probe{
            .name = "SnapshotToAProcFile",
            .script = "state\nsnapshot status\nstate\n",
            .arguments = {"--snapshots", "/proc/self"},
            .status = 2,
            .err = "zorvani-replay: line 2: cannot write the snapshot to \"/proc/self/status\": *",
            .states = 1},
        Probe{.name = "SnapshotWithXcbAndNoDisplay",
              .script = Snapshots,
              .arguments = IntoDir,
              .environment = {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""}},
              .states = 3,
              .files = {"a.png"}},
        Probe{.name = "SnapshotWithWaylandAndNoCompositor",
              .script = Snapshots,
              .arguments = IntoDir,
              .environment = {{"QT_QPA_PLATFORM", "wayland"},
                              {"WAYLAND_DISPLAY", ""},
                              {"DISPLAY", ""}},
              .states = 3,
              .files = {"a.png"}},
        Probe{.name = "SnapshotWithABogusPlatform",
              .script = Snapshots,
              .arguments = IntoDir,
              .environment = {{"QT_QPA_PLATFORM", "bogus"}},
              .states = 3,
              .files = {"a.png"}},
        Probe{.name = "EachStateBeforeTheNextLine",
              .script = "state\ntick fleet\nkey 37\nstate\n",
              .lineByLine = true,
              .states = 4},
        Probe{.name = "SnapshotWithoutARuntimeDirectory",
              .script = Snapshots,
              .arguments = IntoDir,
              .environment = {{"XDG_RUNTIME_DIR", ""}, {"QT_QPA_PLATFORM", "xcb"}},
              .states = 3,
              .files = {"a.png"}},
        Probe{.name = "SnapshotWithTheOptionTwiceIntoTheLastDirectory",
              .script = Snapshots,
              .arguments = {"--snapshots=/nonexistent-dir", "-snapshots", "{dir}"},
              .states = 3,
              .files = {"a.png"}},
        Probe{.name = "SnapshotUnderANameThatIsNotUtf8",
              .script = "snapshot \xff\xfe.png\n",
              .arguments = IntoDir,
              .states = 1,
              .files = {"\xff\xfe.png"}},
        Probe{.name = "SnapshotPathWithANul",
              .script = std::string("state\nsnapshot a\0b.png\nstate\n", 30),
              .arguments = IntoDir,
              .status = 2,
              .err = "zorvani-replay: line 2: the path holds a NUL byte: \"a\\x00b.png\"\n",
              .states = 1},
        Probe{.name = "SnapshotOutsideTheDirectory",
              .script = "state\nsnapshot ../a.png\nstate\n",
              .arguments = IntoDir,
              .status = 2,
              .err = "zorvani-replay: line 2: not a plain file name: \"../a.png\"\n",
              .states = 1},
        Probe{.name = "SnapshotToTheParentDirectory",
              .script = "snapshot ..\n",
              .arguments = IntoDir,
              .status = 2,
              .err = "zorvani-replay: line 1: not a plain file name: \"..\"\n"},
        Probe{.name = "SnapshotToAnAbsolutePath",
              .script = "snapshot {dir}/a.png\n",
              .arguments = IntoDir,
              .status = 2,
              .err = "zorvani-replay: line 1: not a plain file name: \"{dir}/a.png\"\n"},
        Probe{.name = "SnapshotWithoutTheOption",
              .script = Snapshots,
              .status = 2,
              .err = "zorvani-replay: line 2: a snapshot is written only with --snapshots DIR\n",
              .states = 1},
        Probe{.name = "AHugeUnknownCommand",
              .script = longUnknownCommand(),
              .status = 2,
              .err = "zorvani-replay: line 2: the line is longer than 4096 bytes\n",
              .states = 1},
        Probe{.name = "InputOfZerosWithoutEnd",
              .source = Source::Zeros,
              .status = 2,
              .err = "zorvani-replay: line 1: the line is longer than 4096 bytes\n"},
        Probe{.name = "InputIsADirectory",
              .source = Source::Directory,
              .status = 4,
              .err = "zorvani-replay: cannot read the script: Is a directory\n"},
        Probe{.name = "InputClosed",
              .source = Source::Closed,
              .status = 4,
              .err = "zorvani-replay: cannot read the script: Bad file descriptor\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zorvani::replay::testing
