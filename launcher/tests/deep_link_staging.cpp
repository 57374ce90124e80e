// Two copies of kelm.exe staged under Wine so that the second launch forwards its deep link to the first.
#include "deep_link_staging.h"

#include <windows.h>

#include <chrono>

namespace {

// The stand-in engine's load hold (UNITY_STANDIN_HOLD).
class EngineHold {
public:
    EngineHold()
        : m_name(L"kelm-roads-hold-" + std::to_wstring(GetCurrentProcessId())),
          m_release(CreateEventW(nullptr, TRUE, FALSE, m_name.c_str())),
          m_holding(CreateEventW(nullptr, TRUE, FALSE, (m_name + L"-holding").c_str()))
    {
    }
    // Only this launch holds: the variable is gone again before any other starts.
    Launch Start(const std::wstring& program, const std::wstring& arguments) const
    {
        const ScopedEnvironment environment(L"UNITY_STANDIN_HOLD", m_name);
        return Launch(program, arguments);
    }
    bool WaitUntilHolding() const { return WaitForSingleObject(m_holding.get(), 30000) == WAIT_OBJECT_0; }
    void Release() const { SetEvent(m_release.get()); }

private:
    std::wstring m_name;
    UniqueHandle m_release;
    UniqueHandle m_holding;
};

bool WaitForLogText(const ProgramCopy& copy, const std::string& text, const Launch& launch)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline && launch.Running()) {
        for (const std::string& log : copy.LogTexts())
            if (log.find(text) != std::string::npos)
                return true;
        Sleep(1);
    }
    return false;
}

} // namespace

std::wstring KelmPipeName()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + std::to_wstring(session) + L"-kelm";
}

const char kPipeRefusedLine[] = "[info][TS][winipc] Spawn pipe server failed error=5\r\n";

NameHeldElsewhere::NameHeldElsewhere()
    : m_server(OwnHandle(CreateNamedPipeW(KelmPipeName().c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE,
                                          PIPE_UNLIMITED_INSTANCES, 1024, 1024, 0, nullptr))),
      m_client(OwnHandle(CreateFileW(KelmPipeName().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)))
{
}

void NameHeldElsewhere::Release()
{
    m_client.reset();
    m_server.reset();
}

StagedLaunches LaunchRunningCopyThenSecond(const ProgramCopy& running, const std::wstring& runningArguments,
                                           const ProgramCopy& second, const std::wstring& secondArguments)
{
    NameHeldElsewhere heldName;
    const EngineHold hold;
    Launch runningLaunch = hold.Start(running.Program(), runningArguments);
    bool staged = heldName.Held() && hold.WaitUntilHolding();
    Launch secondLaunch(second.Program(), secondArguments);
    staged = staged && WaitForLogText(second, kPipeRefusedLine, secondLaunch);
    heldName.Release();
    hold.Release();
    return {std::move(runningLaunch), std::move(secondLaunch), staged};
}
