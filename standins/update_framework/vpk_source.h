// Update sources: a local folder or an HTTP(S) address, both serving the feed and the packages by name.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

struct vpkc_update_source_t {
    enum class Kind { Folder, Http };
    Kind kind;
    std::string location; // UTF-8 folder path or base URL
};

namespace vpk {

// Receives a fetched file piece by piece; returning false stops the transfer.
using ByteSink = std::function<bool(const char* data, size_t size)>;

// Fetches the file called name (a plain file name) from the source.
bool FetchFromSource(const vpkc_update_source_t& source, const std::string& name, const ByteSink& sink,
                     std::string& error);

}
