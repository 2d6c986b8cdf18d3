#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace cli_test {

// What one run of a program gave.
struct Run {
    int status = -1; // -1: it did not start, or a signal ended it
    QByteArray out;
    QByteArray err;
};

// Runs `program` in `folder` (the test's own when empty) with `input` on its standard input.
inline Run run_program(const QString& program, const QStringList& args, const QByteArray& input,
                       const QString& folder) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    if (!p.waitForStarted())
        return {};
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Runs the built quorvex-cli, as a user or a script would.
inline Run run(const QStringList& args, const QByteArray& input = {}, const QString& folder = {}) {
    return run_program(QStringLiteral(QUORVEX_CLI), args, input, folder);
}

// The file's bytes, or "<missing>" when it cannot be read.
inline QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace cli_test
