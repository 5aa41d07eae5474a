// One copy per program folder, with real processes: this test's own
// process as the first copy, the real korvane_pc started again from the
// same folder, and a copy of this test holding a folder until it is killed.
//
//   single_instance_test --hold DIR   claims DIR, says "held" and waits
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include "app/desktop/single_instance.h"
#include "common/program_dir.h"
#include "tests/app/app_test_support.h"

using korvane::testing::read_file;
using korvane::testing::TempProgramDir;
using korvane_pc::SingleInstance;
using namespace korvane_pc::testing;

namespace {

// The user's runtime folder, where the copies meet, as a fresh folder that
// this process and the copies it starts share.
class RuntimeFolder {
public:
    // The variable is read into saved_ before the body replaces it.
    RuntimeFolder() : saved_(qgetenv("XDG_RUNTIME_DIR")) {
        std::filesystem::create_directory(dir_.file("run"));
        // Child processes inherit this environment, so the copies started later meet in the same
        // folder. Construct this object before any SingleInstance or QProcess that has to use it.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir_.file("run").string()));
    }
    ~RuntimeFolder() {
        // A null array means the variable was unset, while a variable set to nothing gives an
        // empty array that is not null. The two are put back differently.
        if (saved_.isNull()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", saved_);
        }
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

    std::filesystem::path path() const { return dir_.file("run"); }

private:
    // Members outlive the destructor's body, so the variable is restored while this folder object
    // still exists.
    TempProgramDir dir_;
    QByteArray saved_;
};

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void a_second_copy_wakes_the_first_and_folders_stay_apart();
    void nothing_stays_behind_after_a_copy_ends();
    void a_second_start_of_the_program_exits_zero_while_the_first_runs();
    void a_copy_that_was_killed_leaves_nothing_behind();
    void the_folder_key_ignores_how_the_path_is_written();
};

void SingleInstanceTest::a_second_copy_wakes_the_first_and_folders_stay_apart() {
    const RuntimeFolder runtime;
    TempProgramDir dir;
    SingleInstance first(dir.path());
    QVERIFY(first.is_first());
    int wakes = 0;
    first.on_wake([&wakes] { ++wakes; });

    {
        // The inner scope ends the second copy before the wake is awaited, so the wake has to
        // outlive its sender.
        const SingleInstance second(dir.path());
        QVERIFY(!second.is_first());
    }
    // Keeps processing events while it polls, and goes on as soon as the count is 1.
    QTRY_COMPARE_WITH_TIMEOUT(wakes, 1, 60000);

    TempProgramDir other;
    const SingleInstance elsewhere(other.path());
    QVERIFY(elsewhere.is_first());
    QCOMPARE(wakes, 1);
}

void SingleInstanceTest::nothing_stays_behind_after_a_copy_ends() {
    const RuntimeFolder runtime;
    TempProgramDir dir;
    {
        const SingleInstance first(dir.path());
        QVERIFY(first.is_first());
        // Without this check, the emptiness check after the scope would also pass if nothing had
        // ever been written to the folder.
        QVERIFY(!std::filesystem::is_empty(runtime.path()));
    }
    QVERIFY(std::filesystem::is_empty(runtime.path()));
}

void SingleInstanceTest::a_second_start_of_the_program_exits_zero_while_the_first_runs() {
    const RuntimeFolder runtime;
    TempProgramDir dir;
    // The program is copied because it must find, from its own location, the same folder that this
    // process claims below.
    const auto program = dir.file("korvane_pc");
    std::filesystem::copy_file(KORVANE_PC_BINARY, program);
    // The first copy, for the folder that holds the program.
    SingleInstance first(dir.path());
    QVERIFY(first.is_first());
    bool woken = false;
    first.on_wake([&woken] { woken = true; });

    QProcess second;
    second.start(to_qstring(program.string()), {});
    // This wait does not run the test's own event loop, so the wake gets a separate wait below.
    QVERIFY(second.waitForFinished(60000));
    // The exit code means something only after a normal exit, so the status is compared first.
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(woken, 60000);
    // It said why it ended, and touched nothing else of the folder.
    const std::string said =
        "=== Korvane PC Client starting ===\n"
        "Korvane PC Client đang chạy từ thư mục này: đưa cửa sổ của nó lên trước.\n";
    // Output and log are compared whole, so one extra line from a later stage of the start fails
    // the test.
    QCOMPARE(second.readAllStandardOutput().toStdString(), said);
    QCOMPARE(read_file(dir.file("korvane_pc.log")), said);
    QVERIFY(!std::filesystem::exists(dir.file("korvane_pc.ini")));
}

void SingleInstanceTest::a_copy_that_was_killed_leaves_nothing_behind() {
    const RuntimeFolder runtime;
    TempProgramDir dir;
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {u"--hold"_s, to_qstring(dir.path().string())});
    // The printed line is the handshake: once it arrives, the holder has already made its claim.
    QVERIFY(holder.waitForReadyRead(60000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    {
        // The holder sits in a blocking read with no event loop, so this constructor has to return
        // without one running on the other side.
        const SingleInstance second(dir.path());
        QVERIFY(!second.is_first());
    }
    // A kill runs no destructors, so the holder cannot tidy up. Waiting for its end makes sure the
    // process is gone before the next claim.
    holder.kill();
    QVERIFY(holder.waitForFinished(60000));

    const SingleInstance next(dir.path());
    QVERIFY(next.is_first());
}

void SingleInstanceTest::the_folder_key_ignores_how_the_path_is_written() {
    TempProgramDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    // The link sits inside the folder and points back at it, giving a second path to the same
    // place.
    std::filesystem::create_directory_symlink(dir.path(), dir.file("link"));
    const std::string key = korvane_pc::program_folder_key(dir.path());
    QCOMPARE(key.size(), std::size_t{16});
    // Appending an empty path only adds a trailing separator.
    QCOMPARE(korvane_pc::program_folder_key(dir.path() / ""), key);
    QCOMPARE(korvane_pc::program_folder_key(dir.file("sub") / ".."), key);
    QCOMPARE(korvane_pc::program_folder_key(dir.file("link")), key);
    QVERIFY(korvane_pc::program_folder_key(dir.file("sub")) != key);
}

int main(int argc, char** argv) {
    // Handled before QApplication exists, so the holder is a plain process that Qt Test never
    // sees.
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
        const SingleInstance held{std::filesystem::path(argv[2])};
        // std::endl flushes. Output to a pipe is otherwise buffered, and the waiting test would
        // see nothing.
        std::cout << (held.is_first() ? "held" : "not held") << std::endl;
        // Until killed.
        std::string line;
        // Blocks while the parent keeps the input pipe open. If the parent ends first, the read
        // meets end of file and the holder exits too.
        std::getline(std::cin, line);
        return 0;
    }
    QApplication application(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "single_instance_test.moc"
