// DPI awareness: the process draws every pixel itself, so the system must
// never stretch its windows. The manifest declares it; the calls below
// declare it where the manifest's words are not understood. Each is looked
// up by name, since older systems lack them.
#include "platform/win32_internal.h"

// The system's values, for headers that predate them.
static const HANDLE AWARENESS_PER_MONITOR_V2 = (HANDLE)(intptr_t)-4; // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
static const int PROCESS_PER_MONITOR_AWARE = 2;                      // PROCESS_PER_MONITOR_DPI_AWARE

typedef BOOL(WINAPI *SetAwarenessContext)(HANDLE);
typedef HRESULT(WINAPI *SetAwareness)(int);
typedef BOOL(WINAPI *SetAware)(void);
typedef UINT(WINAPI *DpiForWindow)(HWND);

static FARPROC user32_function(const char *name)
{
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? GetProcAddress(user32, name) : nullptr;
}

// Windows 10 1703 and later read PerMonitorV2 from the manifest, Windows
// 8.1 and the first Windows 10 releases its "true/pm": there each call here
// finds the awareness already set and changes nothing. Where the manifest
// is not read, the newest call the system has declares it: the per-monitor
// context (Windows 10 1703), per-monitor awareness (Windows 8.1, from
// shcore), or system awareness (Vista to 8).
void win32_declare_dpi_awareness(void)
{
    if (auto set_context = (SetAwarenessContext)(void *)user32_function("SetProcessDpiAwarenessContext")) {
        set_context(AWARENESS_PER_MONITOR_V2);
        return;
    }
    if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
        if (auto set_awareness = (SetAwareness)(void *)GetProcAddress(shcore, "SetProcessDpiAwareness")) {
            set_awareness(PROCESS_PER_MONITOR_AWARE);
            return;
        }
    }
    if (auto set_aware = (SetAware)(void *)user32_function("SetProcessDPIAware"))
        set_aware();
}

int32_t win32_window_dpi(HWND hwnd, HDC hdc)
{
    static DpiForWindow dpi_for_window = (DpiForWindow)(void *)user32_function("GetDpiForWindow");
    if (dpi_for_window) {
        UINT dpi = dpi_for_window(hwnd);
        if (dpi > 0)
            return (int32_t)dpi;
    }
    // Before Windows 10 1607 the whole desktop has one dpi.
    return hdc ? (int32_t)GetDeviceCaps(hdc, LOGPIXELSX) : 0;
}
