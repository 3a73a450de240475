#pragma once
// ProgramData as the service manager hands it to services (a fresh system environment block).
// Wine gives services another folder than it gives a test process, so a test that installs
// the service, or talks to it as its client, is pointed at the service's one.
#include <windows.h>
#include <userenv.h>

#include <cwchar>
#include <string>

namespace testwin {

inline std::wstring ServiceProgramData() {
    void* env = nullptr;
    std::wstring value;
    if (!CreateEnvironmentBlock(&env, nullptr, FALSE)) return value;
    for (const wchar_t* p = static_cast<const wchar_t*>(env); *p; p += wcslen(p) + 1) {
        if (_wcsnicmp(p, L"ProgramData=", 12) == 0) value = p + 12;
    }
    DestroyEnvironmentBlock(env);
    return value;
}

}  // namespace testwin
