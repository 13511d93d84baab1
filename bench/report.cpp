// SPDX-License-Identifier: MIT
// The summary: a table of every figure beside its target, and build/bench.json.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

#include "bench/driver.h"

namespace zorvani::bench {
namespace {

// One line of the table and one key of the JSON object. `target` is only the text shown, while
// `meets` decides the verdict, so a changed limit has to be changed in both. `meets` also gets all
// the figures, since some limits are multiples of another figure; it is null where there is no
// target.
struct Row {
    const char* key;
    const char* what;
    const char* target;  // empty: no target
    std::function<bool(const Figures&, double)> meets;
};

// Both ends count: 100 with tolerance 1 takes 99 and 101.
bool within(double value, double centre, double tolerance) {
    return std::abs(value - centre) <= tolerance;
}

// NAN stands for a figure that was not measured. Comparisons such as <= and == with it are false,
// so a limit computed from a missing figure is never met, and a note that tests for 1 is not
// printed. Callers that must tell the case apart use std::isnan.
double figure(const Figures& figures, const char* key) {
    auto it = figures.find(key);
    return it == figures.end() ? NAN : it->second;
}

// The figures of the table, in its order, and the keys of build/bench.json.
const std::vector<Row>& rows() {
    // Built on the first call and kept, so references to it stay valid. The keys must match those
    // the measuring parts return; a key that none returns shows as "not measured". Indented names
    // belong to the row above them, so the order matters to the reader.
    static const std::vector<Row> table{
        {"missile_tick_ns", "missile tick (ns)", "", nullptr},
        {"fleet_tick_ns", "fleet tick (ns)", "", nullptr},
        {"shot_tick_ns", "shot tick (ns)", "", nullptr},
        {"key_ns", "key handler, slowest key (ns)", "", nullptr},
        {"repaint_1x_ms", "full repaint at 1x (ms)", "<= 0.25",
         [](const Figures&, double v) { return v <= 0.25; }},
        {"repaint_2x_ms", "full repaint at 2x (ms)", "<= 0.6",
         [](const Figures&, double v) { return v <= 0.6; }},
        {"repaint_fit_1080_ms", "full repaint zoomed to fit 1920 x 1080 (ms)", "", nullptr},
        {"repaint_missile_ms", "missile tick and its repaint (ms)", "<= 1 of 10",
         [](const Figures&, double v) { return v < 1; }},
        {"repaint_missile_zoom2_ms", "  zoomed 2x (ms)", "<= 4 x 1x",
         [](const Figures& f, double v) { return v <= 4 * figure(f, "repaint_missile_ms"); }},
        {"missile_ticks_per_s", "missile ticks per second", "100 +- 1",
         [](const Figures&, double v) { return within(v, 100, 1); }},
        {"fleet_ticks_per_s", "fleet ticks per second", "10 +- 0.1",
         [](const Figures&, double v) { return within(v, 10, 0.1); }},
        {"shot_ticks_per_s", "shot ticks per second", "10 +- 0.1",
         [](const Figures&, double v) { return within(v, 10, 0.1); }},
        {"missile_interval_p50_ms", "missile interval p50 (ms)", "", nullptr},
        {"missile_interval_p99_ms", "missile interval p99 (ms)", "", nullptr},
        {"missile_interval_min_ms", "missile interval minimum (ms)", "", nullptr},
        {"early_ticks", "early ticks", "0", [](const Figures&, double v) { return v == 0; }},
        {"startup_ms", "start-up to first frame (ms)", "<= 1.3 x bare",
         [](const Figures& f, double v) { return v <= 1.3 * figure(f, "bare_startup_ms"); }},
        {"bare_startup_ms", "  bare window (ms)", "", nullptr},
        {"peak_rss_kb", "peak memory, VmHWM (KiB)", "<= 1.2 x bare",
         [](const Figures& f, double v) { return v <= 1.2 * figure(f, "bare_peak_rss_kb"); }},
        {"bare_peak_rss_kb", "  bare window (KiB)", "", nullptr},
        {"replay_events_per_s", "replay tool events per second", "", nullptr},
        {"replay_piped_ratio", "  through a pipe, against from a file", ">= 0.9",
         [](const Figures&, double v) { return v >= 0.9; }},
        {"system_cpu_percent_held", "whole cost in play, Up held (%)", "", nullptr},
        {"system_cpu_percent_fired", "whole cost in play, Up every 0.45 s (%)", "", nullptr},
        {"system_cpu_percent_fired_zoom2", "  zoomed 2x (%)", "", nullptr},
        {"cpu_percent_held", "the game alone, Up held (%)", "", nullptr},
        {"cpu_percent_fired", "the game alone, Up every 0.45 s (%)", "", nullptr},
        {"bare_cpu_percent_play", "bare window flying a missile, alone (%)", "", nullptr},
        {"sound_system_cpu_percent_fired", "whole cost with sound, Up every 0.45 s (%)",
         "<= 1.1 x muted",
         [](const Figures& f, double v) {
             // The limit moves with the muted run: 10 % muted allows up to 11 % with sound.
             return v <= 1.1 * figure(f, "muted_system_cpu_percent_fired");
         }},
        {"muted_system_cpu_percent_fired", "  muted (%)", "", nullptr},
        {"sound_startup_ms", "start-up with sound and pad (ms)", "<= 1.05 x both off",
         [](const Figures& f, double v) { return v <= 1.05 * figure(f, "quiet_startup_ms"); }},
        {"quiet_startup_ms", "  both off (ms)", "", nullptr},
        {"wayland_system_cpu_percent_fired", "whole cost on Wayland, Up every 0.45 s (%)", "",
         nullptr},
        {"x_unlooked_system_cpu_percent_fired", "  on X, unlooked, in turns with it (%)", "",
         nullptr},
        {"wayland_to_x_system_cpu_fired", "  Wayland against X", "<= 1.2",
         [](const Figures&, double v) { return v <= 1.2; }},
        {"wayland_cpu_percent_fired", "the game alone on Wayland, Up every 0.45 s (%)", "",
         nullptr},
        {"wayland_wakes_per_s_fired", "  its wakes a second", "", nullptr},
    };
    return table;
}

// The screen's frames and the input events a second of play with fire pressed every 0.45 s:
// each press, its release and the window property that it makes Qt write.
double frameAndInputPace(const Figures& f) {
    // 1000 / 450 is about 2.22 presses a second, and three events for each make 6.67. On a 60 Hz
    // screen the limit is thus about 66.67 a second.
    return figure(f, "screen_refresh_hz") + 3 * 1000.0 / 450;
}

// The game at the screen's pace beside the game waking at every tick, from the same rounds.
const std::vector<Row>& paceRows() {
    // The limits here hang on screen_refresh_hz: at 60 Hz a tick may be 1000 / 60 + 2, about 18.67
    // ms, late. Without that figure these rows show as missed if they were measured. The ratios
    // ending in _vs_tick and _vs_bare are looked up like other figures, not computed here.
    static const std::vector<Row> table{
        {"screen_refresh_hz", "screen refresh rate (Hz)", "", nullptr},
        // The wake timer counts whole milliseconds, rounded up so that no tick comes early.
        {"tick_lateness_p99_ms", "tick after its due time, p99 (ms)", "<= 1 frame + 2 ms",
         [](const Figures& f, double v) { return v <= 1000 / figure(f, "screen_refresh_hz") + 2; }},
        {"wakes_per_s_fired", "wakes a second, Up every 0.45 s", "<= refresh + input",
         [](const Figures& f, double v) { return v <= frameAndInputPace(f); }},
        {"tick_wakes_per_s_fired", "  waking at each tick", "", nullptr},
        {"flushes_per_s_fired", "flushes a second, Up every 0.45 s", "<= refresh + input",
         [](const Figures& f, double v) { return v <= frameAndInputPace(f); }},
        {"tick_flushes_per_s_fired", "  waking at each tick", "", nullptr},
        {"wakes_per_s_held", "wakes a second, Up held", "", nullptr},
        {"tick_wakes_per_s_held", "  waking at each tick", "", nullptr},
        {"tick_system_cpu_percent_held", "whole cost, Up held, waking at each tick (%)", "",
         nullptr},
        {"tick_system_cpu_percent_fired", "whole cost, every 0.45 s, waking at each tick (%)", "",
         nullptr},
        {"tick_cpu_percent_held", "the game alone, Up held, waking at each tick (%)", "", nullptr},
        {"tick_cpu_percent_fired", "the game alone, every 0.45 s, waking at each tick (%)", "",
         nullptr},
        {"system_cpu_percent_held_vs_tick", "whole cost, held: paced / each tick", "", nullptr},
        {"system_cpu_percent_fired_vs_tick", "whole cost, fired: paced / each tick", "", nullptr},
        {"cpu_percent_held_vs_tick", "alone, held: paced / each tick", "", nullptr},
        {"cpu_percent_fired_vs_tick", "alone, fired: paced / each tick", "", nullptr},
        {"wakes_per_s_fired_vs_tick", "wakes, fired: paced / each tick", "", nullptr},
        {"flushes_per_s_fired_vs_tick", "flushes, fired: paced / each tick", "", nullptr},
        {"cpu_percent_held_vs_bare", "alone, held: paced / bare window", "", nullptr},
        {"tick_cpu_percent_held_vs_bare", "alone, held: each tick / bare window", "", nullptr},
        {"cpu_percent_fired_vs_bare", "alone, fired: paced / bare window", "", nullptr},
        {"tick_cpu_percent_fired_vs_bare", "alone, fired: each tick / bare window", "", nullptr},
    };
    return table;
}

// Every row, in the table's order.
std::vector<Row> allRows() {
    // A copy, so that appending leaves the static table as it was. The printed table and the JSON
    // object both walk this list, so a row added to either table appears in both.
    std::vector<Row> all = rows();
    all.insert(all.end(), paceRows().begin(), paceRows().end());
    return all;
}

// Four significant digits, whole numbers from 1000 on; never an exponent.
std::string number(double value) {
    char text[32];
    // Handled apart because %.4g turns to an exponent from 10000 on: 12345 would print as
    // 1.234e+04 or the like, where this gives 12345.
    if (std::abs(value) >= 1000) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else if (std::abs(value) >= 0.001 || value == 0) {
        // Drops trailing zeros too: 12.3456 gives 12.35 and 0.25 stays 0.25. Zero is let in here
        // so that it prints as "0" and not as "0.000000".
        std::snprintf(text, sizeof text, "%.4g", value);
    } else {
        // %g would use an exponent below 0.0001. Six decimals avoid that at the cost of digits:
        // 0.00001234 prints as 0.000012.
        std::snprintf(text, sizeof text, "%.6f", value);
    }
    return text;
}

// The ratio of one way of playing the game to the bare window's flight, whose figures' keys end
// in `suffix`, and how often the game's missile was seen in flight.
void printPlay(const Figures& figures, const std::string& suffix, const char* how) {
    // The suffix completes the key: "_held" reads cpu_percent_held. If the figure is missing, the
    // line is left out.
    double alone = figure(figures, ("cpu_percent" + suffix).c_str());
    if (!std::isnan(alone)) {
        // A plain quotient of the two percentages: 3 % for the game and 2 % for the bare window
        // print as 1.5 x.
        std::printf("CPU in play, %s: the game alone %s x the bare window's flight.\n", how,
                    number(alone / figure(figures, "bare_cpu_percent_play")).c_str());
    }
    // The sample counts have no row in the tables, so they appear in this line only and not in the
    // JSON object.
    double seen = figure(figures, ("missile_seen_samples" + suffix).c_str());
    double samples = figure(figures, ("missile_samples" + suffix).c_str());
    if (!std::isnan(seen)) {
        std::printf("  A missile was seen moving in %g of %g samples of these runs.\n", seen,
                    samples);
    }
}

void printWaylandPlay(const Figures& figures) {
    // A missing figure is NAN and so not equal to 1: without a Wayland run there is no note.
    if (figure(figures, "wayland_lost_during_fired") == 1) {
        std::printf(
            "Note: the game was lost in a CPU run of Wayland against X, which then "
            "measured less play.\n");
    }
}

void printTable(const Figures& figures) {
    // The widths 44, 14 and 24 are repeated in the formats of the rows below and must change
    // together with them, or the columns no longer line up.
    std::printf("\n%-44s %14s  %-24s %s\n", "Figure", "Value", "Target", "");
    for (const Row& row : allRows()) {
        double value = figure(figures, row.key);
        // Has to come before the verdict: NAN fails the comparisons, so a figure that was not
        // measured would be reported as missed.
        if (std::isnan(value)) {
            std::printf("%-44s %14s  %-24s\n", row.what, "not measured", row.target);
            continue;
        }
        // The verdict uses the full value, while the table shows it rounded. A 1x repaint of
        // 0.25001 ms prints as 0.25 and still counts as missed against 0.25.
        const char* verdict = row.meets ? (row.meets(figures, value) ? "ok" : "MISSED") : "";
        std::printf("%-44s %14s  %-24s %s\n", row.what, number(value).c_str(), row.target, verdict);
    }
    if (figure(figures, "game_over") == 1) {
        std::printf("Note: the game was lost during the pace run; later ticks are missing.\n");
    }
    // The notes and the lines on play below come from figures outside the rows, apart from the CPU
    // percentages. They qualify the table: a lost game means less play was measured than the
    // values suggest.
    for (const char* suffix : {"_held", "_fired"}) {
        if (figure(figures, (std::string("lost_during") + suffix).c_str()) == 1) {
            // suffix + 1 steps over the underscore, so the note says "held" or "fired".
            std::printf(
                "Note: the game was lost in a CPU run (%s), which then measured less "
                "play.\n",
                suffix + 1);
        }
    }
    printPlay(figures, "_held", "fire key held");
    printPlay(figures, "_fired", "fire key pressed every 0.45 s");
    printWaylandPlay(figures);
}

// The figures as the table shows them, to four significant digits.
void writeJson(const Figures& figures, const std::string& path) {
    QJsonObject summary;
    for (const Row& row : allRows()) {
        double value = figure(figures, row.key);
        // A figure that was not measured gets no key at all, as JSON has no NaN; a reader of the
        // file must expect keys to be absent.
        if (!std::isnan(value)) {
            // Formatting and parsing back rounds the value while keeping it a JSON number:
            // 0.123456 is stored as 0.1235. It also keeps the file and the table in agreement.
            summary.insert(QLatin1StringView(row.key), std::stod(number(value)));
        }
    }
    QFile file(QString::fromStdString(path));
    QByteArray text = QJsonDocument(summary).toJson(QJsonDocument::Compact) + '\n';
    // An earlier report is cut to nothing on opening. A write that takes fewer bytes than given
    // counts as a failure, just as a file that cannot be opened does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace

// The table comes first, so the figures are on the terminal even when the file cannot be written.
// That exception passes on to main, which then returns 1.
void writeReport(const Figures& figures, const std::string& jsonPath) {
    printTable(figures);
    writeJson(figures, jsonPath);
    std::printf("\nWritten to %s\n", jsonPath.c_str());
}

}  // namespace zorvani::bench
