// Process start-up: the facts the rest of the program asks about the
// machine, gathered once before the viewer starts.
#include "platform/win32_internal.h"

#include <stdio.h>

uint64_t timer_frequency;
String command_line;
String exe_dir;
String exe_name;
int32_t cpu_cores;
uint64_t memory_bytes;
Monitor *monitors;
int32_t monitor_count;
Monitor *main_monitor;

// Stands in for the first monitor when the system reports none, so that
// main_monitor never points at an unfilled entry.
static Monitor fallback_monitor;

static const int32_t MONITOR_DEFAULT_RATE = 60; // Hz, when the mode reports none

int32_t os_process_start(void)
{
    // Diagnostics from printf and the single writes of os_print share the
    // same handle; without buffering they stay in order and survive a crash.
    setvbuf(stdout, nullptr, _IONBF, 0);

    os_init_timer();
    os_init_paths(&command_line, &exe_dir, &exe_name);
    cpu_cores = os_processor_count();
    memory_bytes = os_installed_memory();
    os_enumerate_monitors(&monitor_count, &monitors);
    if (monitor_count > 0) {
        main_monitor = &monitors[0];
    } else {
        int32_t w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        fallback_monitor.flags = MONITOR_PRIMARY;
        fallback_monitor.bounds = Rect{0, 0, w, h};
        fallback_monitor.inner_bounds = fallback_monitor.bounds;
        fallback_monitor.refresh_rate = MONITOR_DEFAULT_RATE;
        main_monitor = &fallback_monitor;
        printf("* WARNING * No monitor found. Using the primary screen size and 60 Hz.\n");
    }
    return main_init();
}

uint64_t os_init_timer(void)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    timer_frequency = (uint64_t)frequency.QuadPart;
    return timer_frequency;
}

String win32_utf8_from_wide(const wchar_t *text, int32_t units)
{
    String result = {0, nullptr};
    int needed = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return result;
    char *block = (char *)os_alloc((uint32_t)needed + 1);
    if (!block)
        return result;
    int written = WideCharToMultiByte(CP_UTF8, 0, text, units, block, needed, nullptr, nullptr);
    // A zero-terminated source converts its terminator too; it is not counted.
    if (units < 0 && written > 0)
        written--;
    block[written] = 0;
    result.length = written;
    result.data = block;
    return result;
}

wchar_t *win32_wide_from_utf8(const char *text, int64_t length)
{
    int bytes = length < 0 ? -1 : (int)length;
    int units = MultiByteToWideChar(CP_UTF8, 0, text, bytes, nullptr, 0);
    if (units <= 0)
        return nullptr;
    wchar_t *wide = (wchar_t *)os_alloc((uint32_t)(units + 1) * sizeof(wchar_t));
    if (!wide)
        return nullptr;
    MultiByteToWideChar(CP_UTF8, 0, text, bytes, wide, units);
    // A zero-terminated source converts its terminator too; a counted one gets one here.
    wide[units] = 0;
    return wide;
}

void os_init_paths(String *command, String *folder, String *file_name)
{
    *command = os_trim_command_line(GetCommandLineA());

    wchar_t module_path[MAX_PATH] = {0};
    GetModuleFileNameW(nullptr, module_path, MAX_PATH);
    String path = win32_utf8_from_wide(module_path, -1);
    if (!path.data) {
        *folder = os_trim_command_line("");
        *file_name = os_trim_command_line("");
        return;
    }
    for (int64_t i = 0; i < path.length; i++)
        if (path.data[i] == '\\')
            path.data[i] = '/';
    os_split_module_path(path.data, folder, file_name);
    os_free(path.data);
}

int32_t os_processor_count(void)
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return (int32_t)info.dwNumberOfProcessors;
}

uint64_t os_installed_memory(void)
{
    ULONGLONG kilobytes = 0;
    if (GetPhysicallyInstalledSystemMemory(&kilobytes))
        return (uint64_t)kilobytes << 10;
    // Some systems (virtual machines among them) have no firmware table to
    // read; the memory the system manages is the next best figure.
    MEMORYSTATUSEX status;
    status.dwLength = sizeof(status);
    if (GlobalMemoryStatusEx(&status))
        return status.ullTotalPhys;
    return 0;
}

static Rect rect_from(const RECT &r)
{
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Fills the fields the extended monitor information gives; false when the
// system has none for this monitor.
static bool read_monitor_info(Monitor *monitor, HMONITOR handle)
{
    MONITORINFOEXW info;
    ZeroMemory(&info, sizeof(info));
    info.cbSize = 104; // the size that carries the device name
    if (!GetMonitorInfoW(handle, &info)) {
        printf("* WARNING * Failed to get monitor info (name, inner bounds, primary status).\n");
        return false;
    }
    if (info.dwFlags & MONITORINFOF_PRIMARY)
        monitor->flags |= MONITOR_PRIMARY;
    monitor->inner_bounds = rect_from(info.rcWork);
    monitor->name = win32_utf8_from_wide(info.szDevice, -1);

    DEVMODEW mode;
    ZeroMemory(&mode, sizeof(mode));
    mode.dmSize = 220;
    mode.dmDriverExtra = 0;
    if (EnumDisplaySettingsExW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode, 0)) {
        monitor->bounds.width = (int32_t)mode.dmPelsWidth;
        monitor->bounds.height = (int32_t)mode.dmPelsHeight;
        monitor->refresh_rate = (int32_t)mode.dmDisplayFrequency;
    }
    return true;
}

struct MonitorTable {
    Monitor *items;
    int32_t count;
    int32_t capacity;
};

static BOOL CALLBACK add_monitor(HMONITOR handle, HDC, LPRECT rect, LPARAM context)
{
    MonitorTable *table = (MonitorTable *)context;
    if (table->count == table->capacity) {
        uint32_t bytes = (uint32_t)(table->capacity * 2 * sizeof(Monitor));
        Monitor *grown = (Monitor *)os_realloc(table->items, bytes);
        if (!grown)
            return FALSE;
        table->items = grown;
        table->capacity *= 2;
    }
    Monitor *monitor = &table->items[table->count++];
    ZeroMemory(monitor, sizeof(*monitor));
    monitor->bounds.x = rect->left;
    monitor->bounds.y = rect->top;
    monitor->monitor_handle = handle;

    bool have_info = read_monitor_info(monitor, handle);
    // 0 and 1 stand for the hardware's default rate; a failed mode query leaves 0.
    if (monitor->refresh_rate < 2) {
        printf("* WARNING * Failed to get monitor refresh rate. Defaulting to 60.\n");
        monitor->refresh_rate = MONITOR_DEFAULT_RATE;
    }
    if (monitor->bounds.width < 1 || monitor->bounds.height < 1) {
        monitor->bounds.width = rect->right - rect->left;
        monitor->bounds.height = rect->bottom - rect->top;
        if (monitor->bounds.width < 1 || monitor->bounds.height < 1)
            printf("* WARNING * Failed to get monitor size.\n");
    }
    if (!have_info)
        monitor->inner_bounds = monitor->bounds;
    return TRUE;
}

void os_enumerate_monitors(int32_t *count, Monitor **table)
{
    MonitorTable found = {nullptr, 0, 4};
    found.items = (Monitor *)os_alloc((uint32_t)(found.capacity * sizeof(Monitor)));
    if (found.items)
        EnumDisplayMonitors(nullptr, nullptr, add_monitor, (LPARAM)&found);
    *count = found.count;
    *table = found.items;
}
