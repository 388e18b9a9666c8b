// The start-up benchmark's yardstick: the least a Win32 program does to show
// what quorrel.exe shows first. One borderless 300 x 200 window, topmost and
// centered on the screen, painted once by GDI with the viewer's background
// and its hint in white, then a plain message loop until it is closed.
// bench/startup_timing.py times both programs from process start to that
// picture on screen.
#include <windows.h>

static const int MINIMAL_WIDTH = 300;  // pixels, as the viewer's first window
static const int MINIMAL_HEIGHT = 200; // pixels
static const COLORREF MINIMAL_BACKGROUND = RGB(0x66, 0x66, 0x66);
static const wchar_t MINIMAL_HINT[] = L"Ctrl+V to paste, or drag and drop image here.";

static void minimal_paint(HWND hwnd)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH background = CreateSolidBrush(MINIMAL_BACKGROUND);
    FillRect(dc, &client, background);
    DeleteObject(background);
    // The stock bitmap font draws without smoothing: its pixels are exactly white.
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    RECT text = {20, client.bottom / 2 - 30, client.right - 20, client.bottom / 2 + 30};
    DrawTextW(dc, MINIMAL_HINT, -1, &text, DT_CENTER | DT_WORDBREAK);
    EndPaint(hwnd, &paint);
}

static LRESULT CALLBACK minimal_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT: {
        minimal_paint(hwnd);
        return 0;
    }
    case WM_DESTROY: {
        PostQuitMessage(0);
        return 0;
    }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = minimal_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    window_class.lpszClassName = L"MinimalWindow";
    if (!RegisterClassW(&window_class))
        return 1;
    int x = (GetSystemMetrics(SM_CXSCREEN) - MINIMAL_WIDTH) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - MINIMAL_HEIGHT) / 2;
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, L"MinimalWindow", L"Minimal", WS_POPUP, x, y, MINIMAL_WIDTH,
                                MINIMAL_HEIGHT, nullptr, nullptr, instance, nullptr);
    if (!hwnd)
        return 1;
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return (int)message.wParam;
}
