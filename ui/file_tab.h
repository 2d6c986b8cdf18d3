#pragma once

#include <QWidget>

// The "File" workspace.
class FileTab : public QWidget {
    Q_OBJECT

public:
    explicit FileTab(QWidget* parent = nullptr);
};
