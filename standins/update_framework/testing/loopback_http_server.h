// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed bodies by path, request counts, stalling paths.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;
    void Serve(const std::string& path, const std::string& body);
    // Answers the path with headers and a first byte, then sends nothing more until the server ends.
    void Stall(const std::string& path);
    int RequestCount(const std::string& path) const;

private:
    void AcceptLoop();
    void Answer(uintptr_t connection);

    uintptr_t m_listener;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_bodies;
    std::map<std::string, bool> m_stalled;
    std::map<std::string, int> m_requests;
    std::thread m_thread;
};
