#pragma once

#include <QString>

class QCheckBox;
class QSplitter;
class LabeledCombo;

// Each of these restores the widget's state from the application's settings under `key` now and
// writes it back whenever the user changes it. A value that is missing, damaged or no longer
// offered leaves the widget as it is, which is its default.
void remember_choice(LabeledCombo* combo, const QString& key);
void remember_check(QCheckBox* check, const QString& key);
void remember_sizes(QSplitter* splitter, const QString& key);

// The folder a file dialog last worked in under `key`, or an empty text.
[[nodiscard]] QString last_folder(const QString& key);
void set_last_folder(const QString& key, const QString& file_path);
