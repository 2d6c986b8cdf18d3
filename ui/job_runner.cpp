#include "ui/job_runner.h"

#include <QThread>

#include <exception>
#include <new>

JobThread::JobThread(QString name, QObject* parent)
    : QObject(parent)
    , name_(std::move(name)) {}

JobThread::~JobThread() {
    join();
}

void JobThread::launch(std::function<void()> work) {
    error_.clear();
    returned_.store(false, std::memory_order_relaxed);
    const std::uint64_t generation = ++generation_;
    // An exception must not leave the thread: it would end the process.
    thread_ = QThread::create([this, work = std::move(work)] {
        try {
            work();
        } catch (const std::bad_alloc&) {
            error_ = tr("There is not enough memory.");
        } catch (const std::exception& e) {
            error_ = QString::fromUtf8(e.what());
        }
        returned_.store(true, std::memory_order_release);
    });
    thread_->setObjectName(name_);
    connect(thread_, &QThread::finished, this, [this, generation] { _ended(generation); });
    thread_->start();
    // Neither running nor finished: the system had no room for another thread.
    if (!thread_->isRunning() && !thread_->isFinished()) {
        error_ = tr("A worker thread could not start.");
        QMetaObject::invokeMethod(
            this, [this, generation] { _ended(generation); }, Qt::QueuedConnection);
    }
}

void JobThread::join() {
    if (!thread_)
        return;
    thread_->wait();
    // Qt's wait orders what the work wrote before what follows; this acquire, paired with the
    // work's release, says so in terms a race detector sees too.
    static_cast<void>(returned_.load(std::memory_order_acquire));
    delete thread_;
    thread_ = nullptr;
    // A `finished` already on its way belongs to the work just joined.
    ++generation_;
}

void JobThread::_ended(std::uint64_t generation) {
    if (generation != generation_ || !thread_)
        return;
    join();
    release();
    if (error_.isEmpty())
        emit finished();
    else
        emit failed(error_);
}
