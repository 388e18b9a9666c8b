// Sends the process's standard output to a temporary file for the length of
// a test, so what the program prints can be read back.
#pragma once

#include <stdio.h>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

class StdoutCapture {
public:
    StdoutCapture()
    {
        fflush(stdout);
        path_ = temp_path();
#ifdef _WIN32
        saved_ = GetStdHandle(STD_OUTPUT_HANDLE);
        file_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        // The C runtime's descriptor 1 gets a duplicate of the same handle, so
        // printf and the program's own writes share one file position.
        saved_fd_ = _dup(1);
        int fd = _open_osfhandle((intptr_t)file_, _O_WRONLY | _O_BINARY);
        _dup2(fd, 1);
        _close(fd); // closes file_ as well; descriptor 1 keeps its duplicate
        file_ = (HANDLE)_get_osfhandle(1);
        SetStdHandle(STD_OUTPUT_HANDLE, file_);
        setvbuf(stdout, nullptr, _IONBF, 0);
#else
        saved_fd_ = dup(1);
        FILE *f = freopen(path_.c_str(), "w", stdout);
        (void)f;
        setvbuf(stdout, nullptr, _IONBF, 0);
#endif
    }

    // Restores standard output and returns everything written meanwhile.
    std::string finish()
    {
        if (finished_)
            return text_;
        fflush(stdout);
#ifdef _WIN32
        _dup2(saved_fd_, 1);
        SetStdHandle(STD_OUTPUT_HANDLE, saved_);
        _close(saved_fd_);
#else
        dup2(saved_fd_, 1);
        close(saved_fd_);
#endif
        finished_ = true;
        FILE *in = fopen(path_.c_str(), "rb");
        if (in) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof(buffer), in)) > 0)
                text_.append(buffer, n);
            fclose(in);
        }
        remove(path_.c_str());
        return text_;
    }

    ~StdoutCapture() { finish(); }

private:
    static std::string temp_path()
    {
        static int serial = 0;
        char name[64];
#ifdef _WIN32
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        snprintf(name, sizeof(name), "quorrel_out_%lu_%d.txt", (unsigned long)GetCurrentProcessId(), serial++);
        return std::string(folder) + name;
#else
        snprintf(name, sizeof(name), "/tmp/quorrel_out_%d_%d.txt", (int)getpid(), serial++);
        return name;
#endif
    }

    std::string path_, text_;
    bool finished_ = false;
    int saved_fd_ = -1;
#ifdef _WIN32
    HANDLE saved_ = nullptr, file_ = nullptr;
#endif
};
