// Collects the text that code in this process writes with OutputDebugStringA, while an instance lives.
#pragma once

#include <string>

class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    // Everything written so far, in order.
    std::string Text() const;

private:
    void* handler_;
};
