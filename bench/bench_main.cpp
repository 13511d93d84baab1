// SPDX-License-Identifier: MIT
// make bench: runs every benchmark, prints a table of the figures beside their targets and writes
// them as one flat JSON object.
//
//     zorvani-bench [--record] build/bench.json
#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "bench/driver.h"
#include "tests/harness/x_session.h"

namespace zorvani::bench {
namespace {

// Each benchmark program runs for well under a minute.
constexpr e2e::Millis BenchmarkTimeout(std::chrono::minutes(10));

// A file that cannot be opened gives empty text, which parses to a null document whose
// "benchmarks" is an empty array. A missing file, broken JSON and a run without results therefore
// all end in the same exception.
QJsonArray benchmarkResults(const std::string& path) {
    QFile file(QString::fromStdString(path));
    QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QJsonArray results = QJsonDocument::fromJson(text)["benchmarks"].toArray();
    if (results.isEmpty()) {
        throw std::runtime_error("no benchmark results in " + path);
    }
    return results;
}

// Runs a Google Benchmark program, its table on the terminal and its results as JSON.
QJsonArray runBenchmarks(const std::string& program, const std::string& resultsPath) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An empty QT_QPA_PLATFORM lets the repaint benchmark choose its offscreen screens.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString());
    QStringList arguments{QString::fromStdString("--benchmark_out=" + resultsPath),
                          QStringLiteral("--benchmark_out_format=json")};
    std::optional<QByteArray> table =
        e2e::runToEnd(environment, QString::fromStdString(program), arguments, BenchmarkTimeout,
                      QProcess::ForwardedErrorChannel);
    if (!table) {
        throw std::runtime_error(program + " did not run to its end");
    }
    std::fputs(table->constData(), stdout);
    return benchmarkResults(resultsPath);
}

// The time stands in the unit named by time_unit: 250 with "us" becomes 0.25. A unit not tested
// here leaves the number as it is, which is right for "ms".
double toMs(const QJsonObject& result) {
    double time = result["real_time"].toDouble();
    QString unit = result["time_unit"].toString();
    if (unit == "ns") {
        return time / 1e6;
    }
    if (unit == "us") {
        return time / 1e3;
    }
    if (unit == "s") {
        return time * 1e3;
    }
    return time;
}

// The name must match in full, with the argument that Google Benchmark appends, as in
// "BM_FullRepaint/dpr/1". A benchmark that skipped itself with an error still has an entry, so the
// error flag is looked at before the result is used; its message then ends the run.
QJsonObject find(const QJsonArray& results, const QString& name) {
    for (const QJsonValue& value : results) {
        QJsonObject result = value.toObject();
        if (result["name"].toString() == name) {
            if (result["error_occurred"].toBool()) {
                throw std::runtime_error(name.toStdString() + ": " +
                                         result["error_message"].toString().toStdString());
            }
            return result;
        }
    }
    throw std::runtime_error("no benchmark " + name.toStdString());
}

// Reads the counter per_call, not real_time, and takes it as seconds: 2.5e-8 becomes 25 ns.
double nsPerCall(const QJsonArray& results, const QString& name) {
    return find(results, name)["per_call"].toDouble() * 1e9;
}

}  // namespace

// The two programs run one after the other, so neither disturbs the other's times. The names
// looked up here must stay equal to those the programs register, or find() throws. Of the three
// key cases the slowest stands for the handler.
Figures measureHandlersAndRepaint(const std::string& resultsDir) {
    QJsonArray ticks = runBenchmarks(TICKS_BENCH, resultsDir + "/ticks.json");
    QJsonArray repaint = runBenchmarks(REPAINT_BENCH, resultsDir + "/repaint.json");
    return {
        {"missile_tick_ns", nsPerCall(ticks, "BM_MissileTick")},
        {"fleet_tick_ns", nsPerCall(ticks, "BM_FleetTick")},
        {"shot_tick_ns", nsPerCall(ticks, "BM_ShotTick")},
        {"key_ns",
         std::max({nsPerCall(ticks, "BM_KeyDown/step"), nsPerCall(ticks, "BM_KeyDown/launch"),
                   nsPerCall(ticks, "BM_KeyDown/ignored")})},
        {"repaint_1x_ms", toMs(find(repaint, "BM_FullRepaint/dpr/1"))},
        {"repaint_2x_ms", toMs(find(repaint, "BM_FullRepaint/dpr/2"))},
        {"repaint_fit_1080_ms", toMs(find(repaint, "BM_FullRepaint/fit_1080"))},
        {"repaint_missile_ms", toMs(find(repaint, "BM_MissileTickRepaint"))},
        {"repaint_missile_zoom2_ms", toMs(find(repaint, "BM_MissileTickRepaint/zoom2"))},
    };
}

}  // namespace zorvani::bench

int main(int argc, char* argv[]) {
    using namespace zorvani::bench;
    // With --record, the game keeps its games while its pace and CPU use are measured.
    const bool record = argc > 1 && std::string_view(argv[1]) == "--record";
    // `record` counts as 1 when true, which moves the path one argument on: with "--record
    // out/b.json" argc is 3, more than 2, and argv[2] is taken.
    std::string jsonPath = argc > 1 + record ? argv[1 + record] : "build/bench.json";
    // The + 1 keeps the slash: "build/bench.json" gives "build/", and the raw results then go to
    // build/bench-results.
    std::string directory = jsonPath.substr(0, jsonPath.find_last_of('/') + 1);
    std::string resultsDir = (directory.empty() ? std::string(".") : directory) + "bench-results";
    ::mkdir(resultsDir.c_str(), 0755);
    // Line buffering makes the lines come out as they are printed even into a pipe, in step with
    // what the child programs write straight to the same place.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        Figures figures = measureHandlersAndRepaint(resultsDir);
        QStringList gameArguments;
        if (record) {
            gameArguments = {"--record", QString::fromStdString(resultsDir + "/bench.zorvani")};
        }
        // std::map::merge leaves a key that is already present untouched, so if two parts return
        // the same key, the earlier part's value stays.
        figures.merge(measureRealWindow(gameArguments));
        figures.merge(measureWaylandWindow(gameArguments));
        figures.merge(measureReplay(resultsDir));
        writeReport(figures, jsonPath);
    } catch (const std::exception& error) {
        // A part that throws skips writeReport, so the figures measured before it are neither
        // printed nor written.
        std::fprintf(stderr, "zorvani-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
