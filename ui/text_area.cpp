#include "ui/text_area.h"

#include <QFont>

TextArea::TextArea(const QString& placeholder, QWidget* parent)
    : QPlainTextEdit(parent) {
    setPlaceholderText(placeholder);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // The areas hold no tabs that matter, so Tab moves on to the next control.
    setTabChangesFocus(true);
    // Where "Consolas" is missing the substitute must still be fixed-pitch, or dumps lose columns.
    QFont font("Consolas", 10);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    setFont(font);
}
