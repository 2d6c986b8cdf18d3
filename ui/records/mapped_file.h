#pragma once

#include <QFile>
#include <QObject>
#include <QString>

#include <memory>
#include <string_view>

class QSocketNotifier;

// A whole file mapped into memory for reading. When another program truncates it, the pages it
// loses read as zeros from then on instead of ending the window, lost() turns true and
// MappingLosses tells the GUI thread.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    // On failure `error` says which path and why. An empty file maps to no bytes.
    [[nodiscard]] bool open(const QString& path, QString& error);

    [[nodiscard]] std::string_view bytes() const noexcept { return bytes_; }
    // Whether pages were lost since the file was mapped: its bytes from some point on are zeros
    // that the file may not hold.
    [[nodiscard]] bool lost() const noexcept;

private:
    void _close() noexcept;

    std::unique_ptr<QFile> file_;
    std::string_view bytes_;
};

// Emits lost() on the GUI thread soon after a MappedFile has lost pages, on whichever thread
// touched them.
class MappingLosses : public QObject {
    Q_OBJECT

public:
    // The application's one, made on the GUI thread at the first call; none without an
    // application.
    [[nodiscard]] static MappingLosses* instance();

signals:
    void lost();

private:
    explicit MappingLosses(QObject* parent);

    QSocketNotifier* notifier_ = nullptr;
};
