// Winsock server for the HTTP tests: one connection at a time, "Connection: close" after every answer.
#include "loopback_http_server.h"

#include <winsock2.h>

#include <stdexcept>

LoopbackHttpServer::LoopbackHttpServer()
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0, so bind lets the system pick a free port, which getsockname then reads
    // back into address for m_port; the listener queues up to 8 connections.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    m_listener = listener;
    m_port = ntohs(address.sin_port);
    // The thread starts only after m_listener and m_port are set, so AcceptLoop never sees them
    // unset.
    m_thread = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The flag is raised first and the thread joined before the listener is closed, so the loop
    // never selects on a closed socket; it notices the flag within the 100 ms select wait or the
    // 50 ms stall sleep.
    m_stopping = true;
    m_thread.join();
    closesocket(m_listener);
    WSACleanup();
}

std::string LoopbackHttpServer::BaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void LoopbackHttpServer::Serve(const std::string& path, const std::string& body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bodies[path] = body;
}

void LoopbackHttpServer::Stall(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stalled[path] = true;
}

int LoopbackHttpServer::RequestCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_requests.find(path);
    return found == m_requests.end() ? 0 : found->second;
}

void LoopbackHttpServer::AcceptLoop()
{
    // select with a short time-out, so the destructor only has to raise m_stopping.
    while (!m_stopping) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_listener, &readable);
        timeval wait{0, 100000};
        // select returns 1 only when the listener has a connection waiting; a time-out (0) or an
        // error goes back to check m_stopping.
        if (select(0, &readable, nullptr, nullptr, &wait) != 1)
            continue;
        const SOCKET connection = accept(m_listener, nullptr, nullptr);
        if (connection == INVALID_SOCKET)
            continue;
        // Connections are answered one at a time on this thread, so a stalled path holds up every
        // later request until the server stops.
        Answer(connection);
        shutdown(connection, SD_SEND);
        closesocket(connection);
    }
}

void LoopbackHttpServer::Answer(uintptr_t connection)
{
    std::string request;
    char buffer[4096];
    // Reading stops at the blank line that ends the headers or after 64 KiB; a request body is
    // never read, and a closed or failed connection gets no answer and is not counted.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const int got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        request.append(buffer, static_cast<size_t>(got));
    }
    // The path is the text between the first two spaces, so "GET /releases.json HTTP/1.1" gives
    // "/releases.json".
    const size_t path_start = request.find(' ') + 1;
    const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
    std::string body;
    bool found, stalled;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Every request is counted under the lock, unknown paths that get 404 included.
        ++m_requests[path];
        const auto entry = m_bodies.find(path);
        found = entry != m_bodies.end();
        body = found ? entry->second : "not found";
        stalled = m_stalled.count(path) != 0;
    }
    // A stalled path answers 200 even if it was never served, promising 1 << 20 = 1048576 bytes
    // while sending one 'x', so the client keeps waiting for the rest.
    const std::string head = std::string(stalled || found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                             "\r\nContent-Length: " + std::to_string(stalled ? 1 << 20 : body.size()) +
                             "\r\nConnection: close\r\n\r\n";
    const std::string answer = head + (stalled ? std::string(1, 'x') : body);
    for (size_t sent = 0; sent < answer.size();) {
        const int piece = send(connection, answer.data() + sent, static_cast<int>(answer.size() - sent), 0);
        if (piece <= 0)
            return;
        sent += static_cast<size_t>(piece);
    }
    // The connection stays open until the destructor raises m_stopping.
    while (stalled && !m_stopping)
        Sleep(50);
}
