#include "ui/job_runner.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

namespace {

// How a job's run ends.
enum class Ending { returns, throws, runs_out_of_memory, cancelled };

// A job that counts to `steps`, then ends as told; with `hold`, it waits first until it is
// released or cancelled, and at most a few seconds, so that a runner that waits for the wrong
// job fails the test instead of hanging it.
class Job {
public:
    struct Result {
        int value = 0;
        bool cancelled = false;
        QString thread;
    };

    explicit Job(Ending ending, bool hold = false, std::atomic<bool>* returned = nullptr)
        : ending_(ending)
        , hold_(hold)
        , returned_(returned) {}
    ~Job() {
        if (returned_)
            *returned_ = true;
    }

    Result run(int value) {
        const QString thread = QThread::currentThread()->objectName();
        done_ = 3;
        if (hold_ || ending_ == Ending::cancelled) {
            std::unique_lock lock(mutex_);
            woken_.wait_for(lock, std::chrono::seconds(5), [this] { return released_; });
        }
        ran_ = true;
        switch (ending_) {
        case Ending::throws:
            throw std::runtime_error("the copybook vanished");
        case Ending::runs_out_of_memory:
            throw std::bad_alloc();
        case Ending::returns:
        case Ending::cancelled:
            break;
        }
        return {value, cancelled_, thread};
    }

    void cancel() noexcept {
        cancelled_ = true;
        release();
    }
    void release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        woken_.notify_all();
    }
    [[nodiscard]] std::uint64_t done() const noexcept { return done_; }
    [[nodiscard]] bool ran() const noexcept { return ran_; }
    [[nodiscard]] bool cancelled() const noexcept { return cancelled_; }

private:
    Ending ending_;
    bool hold_;
    std::atomic<bool>* returned_; // set as the job goes
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> ran_{false};
    std::atomic<std::uint64_t> done_{0};
    std::mutex mutex_;
    std::condition_variable woken_;
    bool released_ = false;
};

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestJobRunner : public QObject {
    Q_OBJECT

private slots:
    void reports_how_the_work_ended_data();
    void reports_how_the_work_ended();
    void stop_waits_and_nothing_follows();
    void a_new_job_is_not_told_of_the_earlier_end();
    void going_away_mid_job_stops_it();
    void thread_cannot_start();
};

void TestJobRunner::reports_how_the_work_ended_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("cancelled");

    QTest::newRow("returns") << Ending::returns << QString() << false;
    QTest::newRow("cancelled") << Ending::cancelled << QString() << true;
    QTest::newRow("throws") << Ending::throws << QStringLiteral("the copybook vanished") << false;
    QTest::newRow("out of memory")
        << Ending::runs_out_of_memory << QStringLiteral("There is not enough memory.") << false;
}

void TestJobRunner::reports_how_the_work_ended() {
    QFETCH(Ending, ending);
    QFETCH(QString, failure);
    QFETCH(bool, cancelled);

    JobRunner<Job> runner(QStringLiteral("test_job"));
    QSignalSpy finished(&runner, &JobThread::finished);
    QSignalSpy failed(&runner, &JobThread::failed);
    runner.start(std::make_unique<Job>(ending), 42);
    QVERIFY(runner.running());
    QVERIFY(runner.job());
    if (cancelled)
        runner.cancel();
    QTRY_VERIFY(!runner.running());

    // Once it has ended the job is gone, and what it reached stays.
    QVERIFY(!runner.job());
    QCOMPARE(runner.done(), std::uint64_t{3});
    if (failure.isEmpty()) {
        QCOMPARE(finished.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(runner.result().value, 42);
        QCOMPARE(runner.result().cancelled, cancelled);
        QCOMPARE(runner.result().thread, QStringLiteral("test_job"));
    } else {
        QCOMPARE(finished.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(), failure);
    }
    // Said once only.
    QTest::qWait(20);
    QCOMPARE(finished.count() + failed.count(), 1);
}

void TestJobRunner::stop_waits_and_nothing_follows() {
    JobRunner<Job> runner(QStringLiteral("test_job"));
    QSignalSpy finished(&runner, &JobThread::finished);
    QSignalSpy failed(&runner, &JobThread::failed);
    runner.start(std::make_unique<Job>(Ending::returns, true), 7);
    QTRY_COMPARE(runner.done(), std::uint64_t{3});
    runner.stop();

    // The work has returned before stop does, told to cancel, and what it returned is kept.
    QVERIFY(!runner.running());
    QCOMPARE(runner.result().value, 7);
    QVERIFY(runner.result().cancelled);
    QCOMPARE(runner.done(), std::uint64_t{3});
    QTest::qWait(50);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(failed.count(), 0);
}

void TestJobRunner::a_new_job_is_not_told_of_the_earlier_end() {
    JobRunner<Job> runner(QStringLiteral("test_job"));
    QSignalSpy finished(&runner, &JobThread::finished);
    auto first = std::make_unique<Job>(Ending::returns);
    Job* early = first.get();
    runner.start(std::move(first), 1);
    // The first job returns, and its end is on its way, before the second one starts: waited
    // for without running the event loop, which would take the end in.
    while (!early->ran())
        QThread::msleep(1);
    QThread::msleep(20);
    auto second = std::make_unique<Job>(Ending::returns, true);
    Job* held = second.get();
    runner.start(std::move(second), 2);
    QTest::qWait(100);
    QVERIFY(runner.running());
    QCOMPARE(finished.count(), 0);
    QVERIFY(!held->ran());

    held->release();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(runner.result().value, 2);
    QVERIFY(!runner.result().cancelled);
}

void TestJobRunner::going_away_mid_job_stops_it() {
    std::atomic<bool> gone{false};
    auto runner = std::make_unique<JobRunner<Job>>(QStringLiteral("test_job"));
    runner->start(std::make_unique<Job>(Ending::returns, true, &gone), 1);
    QTRY_COMPARE(runner->done(), std::uint64_t{3});
    const auto started = std::chrono::steady_clock::now();
    runner.reset();
    // The job was cancelled, not waited out, and returned before it went with the runner.
    QVERIFY(std::chrono::steady_clock::now() - started < std::chrono::seconds(3));
    QVERIFY(gone);
}

void TestJobRunner::thread_cannot_start() {
    // Run with thread_limit preloaded and THREAD_LIMIT=1: the test library's watchdog takes the
    // one thread there is room for.
    if (!qEnvironmentVariableIsSet("THREAD_LIMIT"))
        QSKIP("needs a process where threads cannot start");
    JobRunner<Job> runner(QStringLiteral("test_job"));
    QSignalSpy finished(&runner, &JobThread::finished);
    QSignalSpy failed(&runner, &JobThread::failed);
    auto owned = std::make_unique<Job>(Ending::returns);
    runner.start(std::move(owned), 1);
    // Said on the owner's next turn, as an end that came from the thread would be.
    QCOMPARE(failed.count(), 0);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("A worker thread could not start."));
    QCOMPARE(finished.count(), 0);
    QVERIFY(!runner.running());
    QVERIFY(!runner.job());
}

QTEST_GUILESS_MAIN(TestJobRunner)
#include "test_job_runner.moc"
