// A client that sends nothing: opens the pipe named by its first argument for writing, sets the event named by
// its second once connected, and holds the pipe for the milliseconds of its third. Exit code 0, or 1 when it
// could not connect.
#include "owned_handles.h"

#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return 2;
    UniqueHandle pipe;
    // The instance may still be busy with the client before us.
    for (int tries = 0; !pipe && tries < 10; ++tries) {
        pipe = OwnHandle(CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!pipe && GetLastError() == ERROR_PIPE_BUSY)
            WaitNamedPipeW(argv[1], 3000);
    }
    if (!pipe)
        return 1;
    const UniqueHandle connected(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]));
    SetEvent(connected.get());
    Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
    return 0;
}
