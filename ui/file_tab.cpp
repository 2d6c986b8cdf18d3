#include "ui/file_tab.h"

FileTab::FileTab(QWidget* parent) : QWidget(parent) {}
