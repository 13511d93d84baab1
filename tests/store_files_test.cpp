// SPDX-License-Identifier: MIT
// The store's folder and its files: where the folder lies, whatever HOME and XDG_DATA_HOME
// hold; FIFOs, links and folders where its files should be, left alone without a wait; its lock
// taken over from what no living process holds; a store that cannot be written, a disk left
// with a few KiB free among them, losing no kept game and costing one message.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>

#include "keep/folder.h"
#include "keep/lock.h"
#include "tests/environment.h"
#include "tests/store_fixture.h"

namespace zorvani {
namespace {

using StoreFilesTest = StoreTest;

TEST(StoreFolder, IsUnderAnAbsoluteDataHomeOrHomeElseThePasswordDatabasesHome) {
    // Copied into a string at once, because the record `getpwuid` returns may be overwritten by a
    // later call.
    const std::string passwdHome = ::getpwuid(::getuid())->pw_dir;
    // A home that is the root directory gives no folder at all: the expected result is then an
    // empty string.
    const std::string fromPasswd =
        passwdHome == "/" ? std::string() : passwdHome + "/.local/share/zorvani";
    // `nullopt` stands for a variable that is not set, which is a different case from one set to
    // an empty string. The rows walk down the order of choice: with the data home "data", which is
    // relative, the folder comes from HOME, and with HOME "p" as well it comes from the password
    // database. Bytes that are not UTF-8 must come through unchanged.
    const struct {
        const char* what;
        std::optional<std::string> dataHome;
        std::optional<std::string> home;
        std::string folder;
    } cases[] = {
        {"an absolute data home", "/data/x", "/home/p", "/data/x/zorvani"},
        {"a data home whose name is not UTF-8", "/data/\xff\xfe", "/home/p",
         "/data/\xff\xfe/zorvani"},
        {"a relative data home", "data", "/home/p", "/home/p/.local/share/zorvani"},
        {"an empty data home", "", "/home/p", "/home/p/.local/share/zorvani"},
        {"no data home", std::nullopt, "/home/\xff", "/home/\xff/.local/share/zorvani"},
        {"HOME unset", std::nullopt, std::nullopt, fromPasswd},
        {"a relative HOME", std::nullopt, "p", fromPasswd},
        {"an empty HOME", std::nullopt, "", fromPasswd},
        {"HOME the root", std::nullopt, "//", fromPasswd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Environment dataHome("XDG_DATA_HOME", c.dataHome);
        Environment home("HOME", c.home);
        EXPECT_EQ(defaultStoreFolder(), c.folder);
    }
}

TEST_F(StoreFilesTest, ThingsThatAreNotRegularFilesAreLeftAloneWithoutAWait) {
    const std::string elsewhere = dir_.filePath("elsewhere.txt").toStdString();
    // The link leads to a well-formed table, so a store that followed it would find nothing to
    // complain about. The refusal must come from the link itself.
    const std::string goodTable = "zorvani best games 1\nend\n";
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } kinds[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link",
         [&](const std::string& path) {
             write(elsewhere, goodTable);
             ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
         }},
        {"a folder", [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        {
            SCOPED_TRACE("as the table");
            // The folder is made anew for each kind and each role, so nothing from the pass before
            // can be counted in this one.
            removeFolder();
            makeFolder();
            kind.make(table());
            messages_.clear();
            BestGames games = store();
            EXPECT_TRUE(games.games().empty());
            // A table that cannot be read is not taken for an empty one to be replaced: no game is
            // entered and no run is started, so whatever bears the table's name stays.
            EXPECT_FALSE(games.enter(game(5, 1), runRecording(), 10));
            const auto before = snapshot();
            EXPECT_FALSE(KeptRun::start(games));
            EXPECT_EQ(snapshot(), before);
            // Loading, entering and starting a run all meet the same obstacle, yet the player is
            // told once.
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_NE(messages_[0].find("\"" + table() + "\""), std::string::npos) << messages_[0];
        }
        {
            SCOPED_TRACE("as a run's recording");
            removeFolder();
            makeFolder();
            const std::string run = in("run-20261222-114232.123-4567.zorvani");
            kind.make(run);
            messages_.clear();
            BestGames games = store();
            std::unique_ptr<KeptRun> inPlay = KeptRun::start(games);
            // Unlike a bad table, a bad recording does not stop the store: a new run starts, is
            // played to its end and is kept.
            ASSERT_TRUE(inPlay);
            Play play;
            play.fire(*inPlay);
            inPlay->end(play.game);
            EXPECT_EQ(games.games().size(), 1u) << "the game in play is kept";
            // The thing is neither deleted nor renamed, only reported.
            EXPECT_TRUE(named(run));
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_NE(messages_[0].find("\"" + run + "\" is not a run's recording"),
                      std::string::npos)
                << messages_[0];
        }
    }
    EXPECT_EQ(contents(elsewhere), goodTable) << "nothing is written through a link";
}

// A process that takes a lock and dies without giving it back, as a crashed game does.
void dieHolding(const std::string& lockFile) {
    const pid_t child = fork();
    if (child == 0) {
        // Never deleted on purpose: the destructor of QLockFile would unlock and remove the file
        // that this child is meant to leave behind.
        QLockFile* lock = new QLockFile(QFile::decodeName(lockFile.c_str()));
        // `_exit` skips destructors and exit handlers, so the child neither gives the lock back
        // nor runs the test program's cleanup. `tryLock(0)` does not wait, and the exit status
        // tells the parent whether the lock was taken.
        _exit(lock->tryLock(0) ? 0 : 1);
    }
    int status = 0;
    // Waiting also reaps the child. Until then its process number would still exist as a zombie
    // and the lock could seem to have a living holder.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(named(lockFile));
}

TEST_F(StoreFilesTest, ALockThatNoLivingProcessHoldsIsTakenOverAtOnce) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> leave;
    } cases[] = {
        {"a crashed game's", dieHolding},
        {"an empty one, left a second ago",
         [](const std::string& path) {
             write(path, "");
             // A second of age is what separates this from a lock file just created, which the
             // next test expects to be held.
             ageBy(path, 1'000);
         }},
        {"an unreadable one, left a second ago",
         [](const std::string& path) {
             write(path, "not a lock\n");
             ageBy(path, 1'000);
         }},
        {"one that names this computer's process that is gone",
         [](const std::string& path) { write(path, "999999999\nzorvani\n\n"); }},
    };
    // Each leftover is met twice, once by StoreLock alone and once by a whole store entering a
    // game. The process number 999999999 is larger than any that Linux gives out, so no living
    // process can have it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeFolder();
        makeFolder();
        c.leave(in("best-games.lock"));
        StoreLock lock(in("best-games.lock"));
        std::string why;
        EXPECT_EQ(lock.tryTake(why), StoreLock::State::Taken) << why;
        lock.release();
        // Left again, because the first half has taken the leftover over and released it, which
        // removes the lock file.
        c.leave(in("best-games.lock"));
        BestGames games = store();
        EXPECT_TRUE(games.enter(game(5, 1), runRecording(), 10));
        EXPECT_EQ(games.games().size(), 1u);
    }
    // Taking over a dead lock is no failure, so the player hears nothing of it.
    EXPECT_TRUE(messages_.empty());
}

// A lock file that names no holder yet is a game's that is writing it: it stands until it has
// been so for a while, so that two games never both take the lock.
TEST_F(StoreFilesTest, ALockFileJustCreatedAndNotYetWrittenIsNotTaken) {
    makeFolder();
    write(in("best-games.lock"), "");
    StoreLock lock(in("best-games.lock"));
    std::string why;
    EXPECT_EQ(lock.tryTake(why), StoreLock::State::Held);
    // The refused attempt must not remove the file either, since that would pull the lock from
    // under the game that is creating it.
    EXPECT_TRUE(named(in("best-games.lock")));
}

TEST_F(StoreFilesTest, ALockHeldIsNotTakenWhileItsHolderLives) {
    makeFolder();
    // Two locks on one path within one process: the holder is alive, and being the same process
    // does not let the second lock in.
    StoreLock first(in("best-games.lock"));
    StoreLock second(in("best-games.lock"));
    std::string why;
    ASSERT_EQ(first.tryTake(why), StoreLock::State::Taken);
    EXPECT_EQ(second.tryTake(why), StoreLock::State::Held);
    EXPECT_TRUE(contents(in("best-games.lock")).starts_with(std::to_string(::getpid()) + '\n'))
        << "the lock names its holder";
    first.release();
    // Releasing removes the file, which is what lets the second lock be taken right after.
    EXPECT_FALSE(named(in("best-games.lock")));
    EXPECT_EQ(second.tryTake(why), StoreLock::State::Taken);
}

TEST_F(StoreFilesTest, AStoreThatCannotBeWrittenCostsOneMessage) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> undo;
    };
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const QString parent = dir_.filePath("parent");
    const Case cases[] = {
        {"its parent a file", [&] { write(parent.toStdString(), "a file"); }, [] {}},
        {"its disk full",
         [&] {
             // Files may grow to 200 bytes: the run's recording fills up, a copy cannot be made.
             ASSERT_TRUE(QDir().mkpath(parent + "/zorvani"));
             // Only the soft limit is lowered and the hard one is kept, so the process may raise
             // it back in `undo` without privileges.
             rlimit small = old;
             small.rlim_cur = 200;
             // Writing past the limit raises SIGXFSZ, which by default kills the process. Ignored,
             // it makes the write fail with an error that the store can report. It is ignored
             // before the limit is set, and the default returns only after the limit is lifted.
             std::signal(SIGXFSZ, SIG_IGN);
             ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
         },
         [&] {
             setrlimit(RLIMIT_FSIZE, &old);
             std::signal(SIGXFSZ, SIG_DFL);
         }},
        {"read-only",
         [&] {
             ASSERT_TRUE(QDir().mkpath(parent + "/zorvani"));
             // The folder can still be listed and entered, but no file can be created in it.
             QFile::setPermissions(parent + "/zorvani", QFile::ReadOwner | QFile::ExeOwner);
         },
         [&] {
             // Write permission comes back so that the folder can be cleared away afterwards.
             QFile::setPermissions(parent + "/zorvani",
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "read-only" && geteuid() == 0) {
            continue;  // permissions do not hold for root
        }
        // `parent` is a folder after some cases and a plain file after another. Each of the two
        // calls removes one kind and does nothing to the other.
        QDir(parent).removeRecursively();
        QFile::remove(parent);
        std::vector<std::string> told;
        const std::string where = parent.toStdString() + "/zorvani";
        {
            c.prepare();
            BestGames games(where, [&](const std::string& m) { told.push_back(m); });
            std::unique_ptr<KeptRun> run = KeptRun::start(games);
            Play play;
            // Starting a run may already fail, depending on the case. A run that did start goes on
            // to be played and ended on the failing store.
            if (run) {
                play.fire(*run);
                play.loseToTheFormation(*run);
                run->end(play.game);
            }
            EXPECT_FALSE(games.enter(game(5, 1), runRecording(300), 300));
            // Entering a game and taking over cut runs are further chances to fail. The count of
            // one below shows that they add no second message.
            games.takeOverCutRuns();
            EXPECT_TRUE(games.failed());
            // Undone inside the block, while the run and the store still exist, so their
            // destructors run on a store that can be written again. No table may appear then
            // either.
            c.undo();
        }
        EXPECT_FALSE(named(where + "/best-games.txt"));
        EXPECT_EQ(told.size(), 1u);
        if (!told.empty()) {
            EXPECT_TRUE(told[0].starts_with("cannot keep the best games in \"" + where + "\": "))
                << told[0];
        }
    }
}

// The store on a disk of its own, a small tmpfs, filled to its last two pages: the table's lock
// and the copy of a recording take them, and the table finds no room to be written.
TEST_F(StoreFilesTest, ADiskLeftWithAFewKibFreeLosesNoKeptGame) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small tmpfs takes root";
    }
    makeFolder();
    if (::mount("tmpfs", folder().c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    }
    // Unmounts on every way out, a failed ASSERT included. It is declared before `games`, so it is
    // destroyed after it, and MNT_DETACH lets the unmount succeed even if a file is still open.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{folder()};
    BestGames games = store();
    fillTable(games);
    const auto before = snapshot();
    // The keyword `struct` is needed because a function of the same name hides the type.
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(folder().c_str(), &disk), 0);
    const std::size_t page = disk.f_bsize;
    // Takes all the free pages but two. With 60 pages of 4096 bytes free it would write 58 * 4096
    // = 237568 bytes.
    write(in("filler"), std::string((disk.f_bavail - 2) * page, 'f'));
    ASSERT_EQ(::statvfs(folder().c_str(), &disk), 0);
    // Checks that the filler took exactly the space computed. With another number of free pages
    // the failure would come at a different step.
    ASSERT_EQ(disk.f_bavail, 2u);
    EXPECT_FALSE(games.enter(game(1000, 20, 20), runRecording(10), 10));
    ::unlink(in("filler").c_str());
    // The snapshot dates from before the filler, which is gone again by now. For the two to match,
    // the failed entry must also have removed its lock and its copy of the recording.
    EXPECT_EQ(snapshot(), before);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("No space left on device"), std::string::npos) << messages_[0];
    EXPECT_NE(messages_[0].find("the table stays as it was"), std::string::npos) << messages_[0];
    // A new store reads the table from the disk again, so this shows that the ten games are still
    // there and readable, not merely remembered by `games`.
    EXPECT_EQ(store().games().size(), 10u);
}

}  // namespace
}  // namespace zorvani
