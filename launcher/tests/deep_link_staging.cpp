// Two copies of kelm.exe staged under Wine so that the second launch forwards its deep link to the first.
#include "deep_link_staging.h"

#include <windows.h>

#include <chrono>

namespace {

// The stand-in engine's load hold (UNITY_STANDIN_HOLD).
class EngineHold {
public:
    // The event names carry this process's id, so separate test processes each get their own pair
    // of events; Start puts the same name into the launched copy's environment.
    EngineHold() : m_name(L"kelm-roads-hold-" + std::to_wstring(GetCurrentProcessId()))
    {
        // A manual-reset event created unset stays signalled once Release sets it, so a wait on it
        // that begins only after Release still returns at once.
        m_release.reset(CreateEventW(nullptr, TRUE, FALSE, m_name.c_str()));
        if (!m_release)
            m_failure = SystemFailure("CreateEventW of the engine's load hold", GetLastError());
        // The holding signal's name is the hold's name plus "-holding". Only the first failure is
        // kept, so WaitUntilHolding reports the earliest step that went wrong.
        m_holding.reset(CreateEventW(nullptr, TRUE, FALSE, (m_name + L"-holding").c_str()));
        if (!m_holding && m_failure.empty())
            m_failure = SystemFailure("CreateEventW of the engine's holding signal", GetLastError());
    }
    // Only this launch holds: the variable is gone again before any other starts.
    Launch Start(const std::wstring& program, const std::wstring& arguments) const
    {
        const ScopedEnvironment environment(L"UNITY_STANDIN_HOLD", m_name);
        return Launch(program, arguments);
    }
    // Empty once the launch holds, else what went wrong.
    std::string WaitUntilHolding() const
    {
        // A failed constructor reports its failure here, before any wait on an event that may not
        // exist.
        if (!m_failure.empty())
            return m_failure;
        // Waits up to 30 s. A timeout and a failed wait give different messages, and only the
        // failed wait reads GetLastError.
        const DWORD waited = WaitForSingleObject(m_holding.get(), 30000);
        if (waited == WAIT_OBJECT_0)
            return {};
        return waited == WAIT_TIMEOUT ? "the running copy did not reach the engine's load hold within 30 s"
                                      : SystemFailure("WaitForSingleObject for the engine's load hold", GetLastError());
    }
    void Release() const { SetEvent(m_release.get()); }

private:
    std::wstring m_name;
    UniqueHandle m_release;
    UniqueHandle m_holding;
    std::string m_failure;
};

// Polls all of the copy's log texts about once a millisecond. It returns true on the first log
// that contains text, and false after 30 s or as soon as the launch is no longer running, so a
// launch that ends early is not waited on for the full 30 s.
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
    // If ProcessIdToSessionId fails, session stays 0. Session 1, for example, gives
    // \\.\pipe\1-kelm.
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + std::to_wstring(session) + L"-kelm";
}

// WaitForLogText matches this as a substring, so the trailing CRLF must be part of the logged
// line.
const char kPipeRefusedLine[] = "[info][TS][winipc] Spawn pipe server failed error=5\r\n";

NameHeldElsewhere::NameHeldElsewhere()
{
    // A duplex, message-type instance with unlimited instances and 1024-byte buffers; its access
    // mode is what makes the second launch's inbound instance differ.
    m_server = OwnHandle(CreateNamedPipeW(KelmPipeName().c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE,
                                          PIPE_UNLIMITED_INSTANCES, 1024, 1024, 0, nullptr));
    if (!m_server) {
        m_failure = SystemFailure("CreateNamedPipeW of the held kelm pipe", GetLastError());
        return;
    }
    // Our own writer occupies the instance. If it cannot connect, m_server stays open, Held is
    // false and the failure names the client step.
    m_client = OwnHandle(CreateFileW(KelmPipeName().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!m_client)
        m_failure = SystemFailure("CreateFileW client of the held kelm pipe", GetLastError());
}

void NameHeldElsewhere::Release()
{
    // The client is closed before the server instance it is connected to.
    m_client.reset();
    m_server.reset();
}

StagedLaunches LaunchRunningCopyThenSecond(const ProgramCopy& running, const std::wstring& runningArguments,
                                           const ProgramCopy& second, const std::wstring& secondArguments)
{
    // The name is held before either copy starts, and the running copy starts under the hold, so
    // neither can create the pipe first.
    NameHeldElsewhere heldName;
    const EngineHold hold;
    Launch runningLaunch = hold.Start(running.Program(), runningArguments);
    std::string failure = heldName.Failure();
    if (failure.empty())
        failure = hold.WaitUntilHolding();
    // The second launch starts even after a failure, so the caller always gets two launches; they
    // then just run unstaged.
    Launch secondLaunch(second.Program(), secondArguments);
    if (failure.empty() && !WaitForLogText(second, kPipeRefusedLine, secondLaunch))
        failure = "the second launch did not log its refused pipe";
    // The name is let go before the hold is released, so the running copy finds the name free when
    // it goes on to create its pipe.
    heldName.Release();
    hold.Release();
    const bool staged = failure.empty();
    return {std::move(runningLaunch), std::move(secondLaunch), staged, failure};
}
