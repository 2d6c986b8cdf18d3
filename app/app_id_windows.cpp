#include "app/app_id.h"

#include <windows.h>

void set_app_user_model_id(const QString& id) {
    // Looked up at run time so that a shell without the function costs nothing but the identity.
    // shell32 stays loaded: the process uses it for as long as it has windows anyway.
    HMODULE shell32 = LoadLibraryW(L"shell32.dll");
    if (shell32 == nullptr)
        return;
    using SetAppId = HRESULT(WINAPI*)(PCWSTR);
    const auto set_app_id = reinterpret_cast<SetAppId>(reinterpret_cast<void*>(
        GetProcAddress(shell32, "SetCurrentProcessExplicitAppUserModelID")));
    if (set_app_id == nullptr)
        return;
    set_app_id(reinterpret_cast<PCWSTR>(id.utf16()));
}
