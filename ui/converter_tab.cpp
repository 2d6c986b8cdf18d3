#include "ui/converter_tab.h"

ConverterTab::ConverterTab(QWidget* parent) : QWidget(parent) {}
