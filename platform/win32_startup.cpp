// Process start-up: the facts the rest of the program asks about the
// machine, gathered once before the viewer starts.
#include "platform/win32_internal.h"

#include "platform/os_services_internal.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

// The extended monitor information is the size that carries the device
// name; the display mode is asked for without driver extra bytes.
static_assert(sizeof(MONITORINFOEXW) == 104, "the monitor information the system expects");
static_assert(sizeof(DEVMODEW) == 220, "the display mode the system expects");

// Stands in for the first monitor when the system reports none, so that
// main_monitor never points at an unfilled entry.
static Monitor fallback_monitor;

// The C runtime would write "\r\n" for each "\n" of printf while os_print
// writes its bytes as they are: a redirected log would mix the two. Raw
// bytes on both streams end every line in "\n". A process without the
// stream has no descriptor to change.
static void raw_standard_streams(void)
{
    FILE *streams[2] = {stdout, stderr};
    for (FILE *stream : streams) {
        int descriptor = _fileno(stream);
        if (descriptor >= 0)
            _setmode(descriptor, _O_BINARY);
    }
}

int32_t os_process_start(void)
{
    raw_standard_streams();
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
        fallback_monitor.refresh_rate = OS_MONITOR_DEFAULT_RATE;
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
    os_forward_slashes(path.data, path.length);
    os_split_module_path(path.data, folder, file_name);
    os_free(path.data);
}

// A job's rate held between a minimum and a maximum, the maximum a cap
// (MinGW-w64's headers name neither this flag nor the two rates).
static const DWORD WIN32_JOB_RATE_MIN_MAX = 0x10;
// The most processor groups a process is asked about; a system has far fewer.
static const USHORT WIN32_GROUP_CAPACITY = 64;

// The processors the process may run on: each of its groups' when it spans
// several (its mask tells only of one), else those its mask allows.
static int32_t runnable_processors(void)
{
    USHORT groups[WIN32_GROUP_CAPACITY];
    USHORT group_count = WIN32_GROUP_CAPACITY;
    if (GetProcessGroupAffinity(GetCurrentProcess(), &group_count, groups) && group_count > 1) {
        int32_t total = 0;
        for (USHORT i = 0; i < group_count; i++)
            total += (int32_t)GetActiveProcessorCount(groups[i]);
        if (total > 0)
            return total;
    }
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0)
        return __builtin_popcountll((unsigned long long)process_mask);
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return (int32_t)info.dwNumberOfProcessors;
}

// The hard cap on CPU time of the job the process runs in, in whole cores;
// 0 outside a job, for a job without a cap, and where the system will not say.
static int32_t job_cap_cores(void)
{
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate;
    ZeroMemory(&rate, sizeof(rate));
    if (!QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof(rate), nullptr) ||
        !(rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) ||
        (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_WEIGHT_BASED))
        return 0;
    uint32_t cap = 0;
    if (rate.ControlFlags & WIN32_JOB_RATE_MIN_MAX)
        cap = HIWORD(rate.CpuRate);
    else if (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP)
        cap = rate.CpuRate;
    return os_rate_cores(cap, (int32_t)GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

int32_t os_processor_count(void)
{
    return os_cores_within_quota(runnable_processors(), job_cap_cores());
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

// Fills the fields the extended monitor information gives, and its work
// area; false when the system has none for this monitor.
static bool read_monitor_info(Monitor *monitor, HMONITOR handle, Rect *work_area)
{
    MONITORINFOEXW info;
    ZeroMemory(&info, sizeof(info));
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(handle, &info)) {
        printf("* WARNING * Failed to get monitor info (name, inner bounds, primary status).\n");
        return false;
    }
    if (info.dwFlags & MONITORINFOF_PRIMARY)
        monitor->flags |= MONITOR_PRIMARY;
    *work_area = win32_rect(info.rcWork);
    monitor->name = win32_utf8_from_wide(info.szDevice, -1);

    DEVMODEW mode;
    ZeroMemory(&mode, sizeof(mode));
    mode.dmSize = sizeof(mode);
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
    Rect enumerated = win32_rect(*rect);
    monitor->bounds.x = enumerated.x;
    monitor->bounds.y = enumerated.y;
    monitor->monitor_handle = handle;

    Rect work_area = {0, 0, 0, 0};
    bool have_info = read_monitor_info(monitor, handle, &work_area);
    const char *warning;
    monitor->refresh_rate = os_monitor_refresh_rate(monitor->refresh_rate, &warning);
    if (warning)
        printf("%s", warning);
    if (monitor->bounds.width < 1 || monitor->bounds.height < 1) {
        monitor->bounds.width = enumerated.width;
        monitor->bounds.height = enumerated.height;
        if (monitor->bounds.width < 1 || monitor->bounds.height < 1)
            printf("* WARNING * Failed to get monitor size.\n");
    }
    // After the size repair: without the information the whole monitor, as
    // finally measured, is the work area.
    monitor->inner_bounds = os_monitor_inner_bounds(monitor->bounds, have_info, work_area);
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

void win32_refresh_monitors(void)
{
    int32_t count = 0;
    Monitor *table = nullptr;
    os_enumerate_monitors(&count, &table);
    if (count < 1) {
        if (table)
            os_free(table);
        return;
    }
    Monitor *old = monitors;
    int32_t old_count = monitor_count;
    monitors = table;
    monitor_count = count;
    main_monitor = &monitors[0];
    for (int32_t i = 0; i < old_count; i++)
        if (old[i].name.data)
            os_free(old[i].name.data);
    if (old)
        os_free(old);
}
