// Two copies of kelm.exe staged under Wine so that the second launch forwards its deep link to the first.
//
// Wine 8 does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE: a second launch's inbound instance would simply join
// the running copy's pipe. Wine does refuse, with error 5, an inbound instance of a name whose instances were
// made with another access mode. So while the second launch creates its pipe, the name is held by a duplex
// instance of ours (kept busy by a client of our own), and the running copy waits in the stand-in engine's
// load hold, before its own start-up. Once the second launch has logged its refusal, the name is let go and
// the running copy released: it creates the pipe and its engine waits for messages, and the second launch's
// send attempts reach it. Both copies run the product's code unchanged.
#pragma once
#include "owned_handles.h"
#include "program_copy.h"

#include <string>

// "\\.\pipe\" + this session's number + "-kelm": the pipe of every kelm.exe of the session.
std::wstring KelmPipeName();

// The kelm pipe name of this session held as by another copy: a duplex instance, busy with our own client.
class NameHeldElsewhere {
public:
    NameHeldElsewhere();
    bool Held() const { return m_server && m_client; }
    // The refused call and its error code when the name is not held.
    const std::string& Failure() const { return m_failure; }
    void Release();

private:
    UniqueHandle m_server;
    UniqueHandle m_client;
    std::string m_failure;
};

// The log line of a launch that found the pipe name taken.
extern const char kPipeRefusedLine[];

struct StagedLaunches {
    Launch running;
    Launch second;
    // False when a step did not happen in time; the launches then run on unstaged, and failure says which.
    bool staged;
    std::string failure;
};

// Starts running (with runningArguments) and then second (with secondArguments), staged as above.
StagedLaunches LaunchRunningCopyThenSecond(const ProgramCopy& running, const std::wstring& runningArguments,
                                           const ProgramCopy& second, const std::wstring& secondArguments);
