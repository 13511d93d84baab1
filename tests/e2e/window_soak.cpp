// SPDX-License-Identifier: MIT
// The game's memory over a long run in a real window (make soak): random keys, and Restart! after
// every loss, for many minutes. Samples the game's resident memory, and at the end names the
// mappings that grew from the end of the warm-up on. Fails when the memory grew by the margin or
// more from the end of the warm-up to the end of the run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/harness/playfield_pixels.h"
#include "tests/harness/x_session.h"

namespace zorvani::e2e {
namespace {

// Plays the real game under an X session with random keys and judges whether its resident memory
// settles. The main loop alternates a round of play with a check whether a sample is due, and the
// first sample at or past the warm-up is the baseline for both the totals and the per-mapping
// table. At the end the mappings are compared to show where memory went, but only the VmRSS
// difference between the baseline and the last sample decides the exit status. The game has to be
// alive until that last reading, because all figures come from its /proc entries.
constexpr int SampleEverySeconds = 10;
constexpr long MarginKiB = 256;

// These defaults hold for options left out: ten minutes of play, of which the first two do not
// count towards growth.
struct Options {
    int minutes = 10;
    int warmUpMinutes = 2;
};

struct Sample {
    int second = 0;
    long rss = 0, anon = 0, file = 0;  // KiB
};

// All three figures must be readable or there is no sample; the caller takes that as the end of
// the game. Shared memory is part of VmRSS but of neither other field, so the two need not add up
// to it.
std::optional<Sample> sample(qint64 pid, int second) {
    auto rss = statusKiB(pid, QStringLiteral("VmRSS"));
    auto anon = statusKiB(pid, QStringLiteral("RssAnon"));
    auto file = statusKiB(pid, QStringLiteral("RssFile"));
    if (!rss || !anon || !file) {
        return std::nullopt;
    }
    return Sample{second, *rss, *anon, *file};
}

// Resident KiB of the process by what it maps: "[heap]", "[stack]", each file, and all anonymous
// mappings together, whose addresses change as buffers come and go.
std::map<std::string, long> residentByMapping(qint64 pid) {
    // Stays empty when smaps cannot be opened, which makes the loop in soak try again at its next
    // sample.
    std::map<std::string, long> resident;
    QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return resident;
    }
    // Matches address range, permissions, offset, device and inode, then takes the rest as the
    // name. The name is matched lazily so that a " (deleted)" suffix stays out of it and a
    // replaced file keeps its key.
    static const QRegularExpression header(
        QStringLiteral("^[0-9a-f]+-[0-9a-f]+ \\S+ \\S+ \\S+ \\S+\\s*(.*?)( \\(deleted\\))?$"));
    static const QRegularExpression rss(QStringLiteral("^Rss:\\s*(\\d+) kB"));
    std::string current;
    for (const QByteArray& line : file.readAll().split('\n')) {
        QString text = QString::fromUtf8(line);
        if (QRegularExpressionMatch match = header.match(text); match.hasMatch()) {
            current = match.captured(1).isEmpty() ? "[anonymous]" : match.captured(1).toStdString();
        } else if (QRegularExpressionMatch kib = rss.match(text); kib.hasMatch()) {
            // Each Rss line belongs to the header last seen, and a file mapped in several pieces
            // adds up under one name: pieces of 400 and 20 kB give 420.
            resident[current] += kib.captured(1).toLong();
        }
    }
    return resident;
}

void printGrowth(const std::map<std::string, long>& before,
                 const std::map<std::string, long>& after) {
    std::vector<std::pair<long, std::string>> grown;
    for (const auto& [name, kib] : after) {
        auto it = before.find(name);
        // A mapping absent from the baseline counts from zero, so its whole size is growth.
        long growth = kib - (it == before.end() ? 0 : it->second);
        if (growth != 0) {
            grown.emplace_back(growth, name);
        }
    }
    // Mappings that vanished appear only in the baseline; one that held 40 KiB is listed as -40.
    for (const auto& [name, kib] : before) {
        if (!after.contains(name)) {
            grown.emplace_back(-kib, name);
        }
    }
    // Sorted by size of change whatever its sign, so a large release is not cut off by the limit
    // of twelve lines.
    std::sort(grown.begin(), grown.end(),
              [](const auto& a, const auto& b) { return std::abs(a.first) > std::abs(b.first); });
    std::printf("mappings whose resident memory changed after the warm-up (KiB):\n");
    for (std::size_t i = 0; i < std::min<std::size_t>(grown.size(), 12); ++i) {
        std::printf("  %+6ld  %s\n", grown[i].first, grown[i].second.c_str());
    }
}

Options readOptions(const QStringList& arguments) {
    Options options;
    // Reads name and value in pairs after the program name. An unknown name is skipped with its
    // value, a last name without a value is ignored, and toInt turns a value that is no number
    // into 0.
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QStringLiteral("--minutes")) {
            options.minutes = arguments[i + 1].toInt();
        } else if (arguments[i] == QStringLiteral("--warm-up")) {
            options.warmUpMinutes = arguments[i + 1].toInt();
        }
    }
    return options;
}

int soak(const Options& options) {
    // Declared before the game so that it is destroyed after it.
    XSession session;
    if (!session.failure().empty()) {
        std::fprintf(stderr, "window soak: %s\n", session.failure().c_str());
        return 1;
    }
    GameProcess game(session, QStringLiteral(ZORVANI_BINARY));
    if (!game.failure().empty()) {
        std::fprintf(stderr, "window soak: %s\n", game.failure().c_str());
        return 1;
    }
    RandomPlayer player(game);
    std::vector<Sample> samples;
    std::map<std::string, long> afterWarmUp;
    QElapsedTimer clock;
    clock.start();
    const qint64 end = options.minutes * 60'000LL;
    while (clock.elapsed() < end) {
        if (!player.playRound()) {
            std::fprintf(stderr, "window soak: xdotool failed\n");
            return 1;
        }
        const int second = static_cast<int>(clock.elapsed() / 1000);
        // The next sample is due at ten seconds times the samples taken plus one: with two taken,
        // at 30 s. A round that overruns delays a sample, and the following rounds then catch up.
        if (second >= static_cast<int>(samples.size() + 1) * SampleEverySeconds) {
            auto taken = sample(game.pid(), second);
            if (!taken) {
                std::fprintf(stderr, "window soak: the game ended during the run\n");
                return 1;
            }
            samples.push_back(*taken);
            std::printf("%4d s  VmRSS %6ld  RssAnon %6ld  RssFile %6ld KiB  (%d restarts)\n",
                        taken->second, taken->rss, taken->anon, taken->file, player.restarts());
            // Shows progress at once even when the output goes to a pipe or a log, where stdout is
            // buffered in blocks.
            std::fflush(stdout);
            if (afterWarmUp.empty() && second >= options.warmUpMinutes * 60) {
                afterWarmUp = residentByMapping(game.pid());
            }
        }
    }
    if (!game.running() || samples.empty()) {
        std::fprintf(stderr, "window soak: the game ended during the run\n");
        return 1;
    }
    // Read just after the loop, somewhat later than the last sample, so these changes need not add
    // up to the growth printed below.
    printGrowth(afterWarmUp, residentByMapping(game.pid()));

    // Uses the same condition as the mapping table in the loop, so both start from the same
    // sample.
    auto warm = std::find_if(samples.begin(), samples.end(), [&](const Sample& s) {
        return s.second >= options.warmUpMinutes * 60;
    });
    if (warm == samples.end()) {
        std::fprintf(stderr, "window soak: the run is shorter than its warm-up\n");
        return 1;
    }
    const Sample& last = samples.back();
    const long growth = last.rss - warm->rss;
    std::printf("%ld keys, %d games lost and restarted\n", player.keysPressed(), player.restarts());
    std::printf(
        "VmRSS at %d s: %ld KiB, at %d s: %ld KiB; growth %ld KiB (anonymous %+ld, files %+ld)"
        "; margin %ld KiB\n",
        warm->second, warm->rss, last.second, last.rss, growth, last.anon - warm->anon,
        last.file - warm->file, MarginKiB);
    // Growth of 255 KiB passes and 256 fails; shrinking passes too.
    return growth < MarginKiB ? 0 : 1;
}

}  // namespace
}  // namespace zorvani::e2e

int main(int argc, char* argv[]) {
    // QProcess wants an application object; the soak itself shows nothing.
    QCoreApplication app(argc, argv);
    // The arguments are available only once the application object exists.
    return zorvani::e2e::soak(zorvani::e2e::readOptions(QCoreApplication::arguments()));
}
