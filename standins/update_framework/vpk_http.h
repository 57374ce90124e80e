// HTTP GET through WinHTTP.
#pragma once
#include <string>

#include "vpk_source.h"

namespace vpk {

bool HttpGet(const std::string& url, const ByteSink& sink, std::string& error);

}
