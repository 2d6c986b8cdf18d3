#pragma once

#include <QWidget>

// The "Text" workspace.
class ConverterTab : public QWidget {
    Q_OBJECT

public:
    explicit ConverterTab(QWidget* parent = nullptr);
};
