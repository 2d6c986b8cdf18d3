#pragma once

#include <QString>

// The taskbar groups windows by this identity: maker's components first, then the application's.
inline const QString APP_USER_MODEL_ID = QStringLiteral("Quorvex.Tools.Quorvex.1");

// Gives the process its own taskbar identity on Windows so the taskbar shows the application's
// icon rather than the host's; elsewhere, and on any failure, it does nothing.
void set_app_user_model_id(const QString& id = APP_USER_MODEL_ID);
