#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class QThread;

// One piece of work at a time on a worker thread of its own, for the tabs' long jobs. The owner
// hears `finished` (or `failed`) on its own thread once the work has returned and its thread is
// joined; `stop` asks the work to end and waits for it instead, and then nothing follows, so a
// job never outlives what it reads and a late signal never reaches the work that replaced it.
class JobThread : public QObject {
    Q_OBJECT

public:
    [[nodiscard]] bool running() const noexcept { return thread_ != nullptr; }

signals:
    // The work has returned.
    void finished();
    // The work threw, or its thread could not start: what went wrong, as a sentence.
    void failed(const QString& message);

protected:
    explicit JobThread(QString name, QObject* parent = nullptr);
    ~JobThread() override;

    // Runs `work` on a new thread named as the runner; nothing may be running.
    void launch(std::function<void()> work);
    // Waits for the work to return and forgets it; no signal follows.
    void join();
    // The job is done with: called before `finished` or `failed` goes out.
    virtual void release() = 0;

private:
    void _ended(std::uint64_t generation);

    QString name_;
    QThread* thread_ = nullptr;
    std::uint64_t generation_ = 0;
    QString error_; // written by the work's thread, read once it is joined
    std::atomic<bool> returned_{false};
};

// A job of type `Job` on its own thread: `Job::run(args...)` returns a `Job::Result`, `cancel()`
// asks it to stop from any thread, and `done()` counts its progress.
template <class Job>
class JobRunner final : public JobThread {
public:
    using Result = typename Job::Result;

    explicit JobRunner(QString name, QObject* parent = nullptr)
        : JobThread(std::move(name), parent) {}
    ~JobRunner() override { stop(); }

    // Runs `job->run(args...)`; a job still running is stopped first. The arguments are copied
    // to the job's thread.
    template <class... Args>
    void start(std::unique_ptr<Job> job, Args... args) {
        stop();
        job_ = std::move(job);
        result_ = {};
        launch([this, job = job_.get(), args...] { result_ = job->run(args...); });
    }

    // The job while it runs, null before and after.
    [[nodiscard]] Job* job() const noexcept { return job_.get(); }
    // Its progress, and where it ended once it has.
    [[nodiscard]] std::uint64_t done() const noexcept { return job_ ? job_->done() : done_; }
    // What the last job returned; read it once `finished` has come, or after `stop`.
    [[nodiscard]] const Result& result() const noexcept { return result_; }

    // Asks the job to stop; `finished` follows once it has.
    void cancel() const noexcept {
        if (job_)
            job_->cancel();
    }
    // Asks the job to stop and waits for it; no signal follows.
    void stop() {
        if (!running())
            return;
        job_->cancel();
        join();
        release();
    }

private:
    void release() override {
        if (job_)
            done_ = job_->done();
        job_.reset();
    }

    std::unique_ptr<Job> job_;
    Result result_;
    std::uint64_t done_ = 0;
};
