#pragma once

#include <QPlainTextEdit>

// The non-wrapping monospace editor that both workspaces use.
class TextArea : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TextArea(const QString& placeholder = {}, QWidget* parent = nullptr);
};
