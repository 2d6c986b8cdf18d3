#pragma once

// What the window's suites share: answering the modal dialogs a click opens, reading a message
// box, and the message the core gives for a failing call.

#include "core/conversion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace support {

// One answer to the modal widget that opens next.
using Answer = std::function<void(QWidget*)>;

namespace detail {

inline void answer_next(QObject* context, std::shared_ptr<std::deque<Answer>> queue) {
    QTimer::singleShot(0, context, [context, queue] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            answer_next(context, queue);
            return;
        }
        Answer answer = std::move(queue->front());
        queue->pop_front();
        // Armed before answering: the answer may open the next dialog inside its own loop.
        if (!queue->empty())
            answer_next(context, queue);
        answer(modal);
    });
}

} // namespace detail

// Answers the modal widgets that open from now on, in order, one answer each; the answers that
// are still waiting die with `context`.
inline void answer_modals(QObject* context, std::deque<Answer> answers) {
    if (!answers.empty())
        detail::answer_next(context, std::make_shared<std::deque<Answer>>(std::move(answers)));
}

// A message box as the user saw it.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    QString informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
};

// Reads a message box and presses `press`; any other modal widget is named in `title` and closed.
inline Answer read_box(SeenBox& box, QMessageBox::StandardButton press = QMessageBox::Ok) {
    return [&box, press](QWidget* widget) {
        box.seen = true;
        auto* message = qobject_cast<QMessageBox*>(widget);
        if (!message) {
            box.title = QStringLiteral("<%1>").arg(widget->metaObject()->className());
            widget->close();
            return;
        }
        box.title = message->windowTitle();
        box.text = message->text();
        box.informative = message->informativeText();
        box.icon = message->icon();
        box.buttons = message->standardButtons();
        box.parent = message->parentWidget();
        if (QAbstractButton* button = message->button(press))
            button->click();
        else
            message->reject();
    };
}

// A file dialog as it came up.
struct SeenDialog {
    bool seen = false;
    QString title;
    QStringList filters;
    QString proposed;
    QString directory;
};

// Reads a file dialog, then types `name` in `folder` as the user would, or cancels when `name` is
// empty.
inline Answer choose_file(SeenDialog& dialog, const QString& folder, const QString& name) {
    return [&dialog, folder, name](QWidget* widget) {
        dialog.seen = true;
        auto* file_dialog = qobject_cast<QFileDialog*>(widget);
        if (!file_dialog) {
            dialog.title = QStringLiteral("<%1>").arg(widget->metaObject()->className());
            widget->close();
            return;
        }
        dialog.title = file_dialog->windowTitle();
        dialog.filters = file_dialog->nameFilters();
        dialog.proposed = file_dialog->selectedFiles().value(0);
        dialog.directory = file_dialog->directory().absolutePath();
        if (name.isEmpty()) {
            file_dialog->reject();
            return;
        }
        file_dialog->setDirectory(folder);
        // selectFile() leaves the name alone while its editor has the focus, so type it there.
        if (auto* edit = file_dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(name);
        else
            file_dialog->selectFile(name);
        // Through QDialog, where accept() is public; it still runs the dialog's own checks.
        static_cast<QDialog*>(file_dialog)->accept();
    };
}

// The message the core gives for a call that fails, so that a test holds a window to the core's
// wording without copying it.
template <typename Call>
QString core_message(Call call) {
    try {
        call();
    } catch (const quorvex::ConversionError& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no failure>");
}

} // namespace support
