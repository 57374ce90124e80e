// HTTP GET through WinHTTP: status 200 and the body handed to the sink as it arrives.
#include "vpk_http.h"

#include <windows.h>
#include <winhttp.h>

#include <memory>
#include <vector>

#include "vpk_text.h"

namespace vpk {

namespace {

// Closes WinHTTP handles. The three locals below are destroyed in reverse order: request first,
// session last.
struct InternetCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using UniqueInternet = std::unique_ptr<void, InternetCloser>;

// GetLastError must be read before another API call overwrites it, so this is called right after
// the failing step.
std::string WinHttpError(const std::string& step)
{
    return step + " failed with error " + std::to_string(GetLastError());
}

}

bool HttpGet(const std::string& url, const ByteSink& sink, std::string& error)
{
    std::wstring wide_url = Widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // Null pointers with a length of -1 ask WinHttpCrackUrl to return pointers into wide_url plus
    // their lengths. The two strings below copy those parts out.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) {
        error = "\"" + url + "\" is no usable URL";
        return false;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    // The query string is in the extra-info part and must be appended, or "/feed?x=1" would be
    // requested as "/feed".
    const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    // Proxies are bypassed. Each later open runs only if the earlier one succeeded, so one null
    // check covers all three.
    const UniqueInternet session(
        WinHttpOpen(L"kelm-update", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    const UniqueInternet connection(session ? WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0) : nullptr);
    // Only an https scheme turns on TLS. nPort already holds the URL's port or the scheme's
    // default.
    const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    const UniqueInternet request(connection ? WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags)
                                            : nullptr);
    if (!request) {
        error = WinHttpError("opening the request");
        return false;
    }
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        error = WinHttpError("the request to " + url);
        return false;
    }
    DWORD status = 0;
    DWORD status_size = sizeof status;
    // Anything but exactly 200 fails, including other 2xx codes. If the query itself fails, status
    // is still 0 and the message shows 0.
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX) ||
        status != 200) {
        error = url + " answered with HTTP status " + std::to_string(status);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
            error = WinHttpError("reading from " + url);
            return false;
        }
        // A successful read of zero bytes marks the end of the body.
        if (got == 0)
            return true;
        // The sink returns false to stop, for example when a size limit is passed. The rest of the
        // body is then not read.
        if (!sink(buffer.data(), got)) {
            error = "the transfer from " + url + " was stopped";
            return false;
        }
    }
}

}
