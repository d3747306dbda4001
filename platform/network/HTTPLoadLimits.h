#pragma once
// The limits every HTTP load of the process starts with: the requests of the HTTP client library
// and the URL connections (web pages, pictures, the share and payment clients) take them when they
// are made, so that no server can hold a load for ever or fill memory with an endless or
// inflating body. A caller that needs other limits for one load sets them on that load.

struct HTTPLoadLimits {
    unsigned long long maxBodySize = 0;       // bytes of a response body as received; 0 for none
    unsigned long long maxInflatedSize = 0;   // bytes of a compressed body once inflated; 0 for none
    double overallTimeOutSeconds = 0;         // from the start of the load, however the server trickles; 0 for none
};

// 16 MB as received and once inflated, 30 s for the whole load.
inline constexpr HTTPLoadLimits kHTTPStandardLoadLimits{16ull << 20, 16ull << 20, 30};

// The limits new loads start with (kHTTPStandardLoadLimits until set). Thread-safe.
HTTPLoadLimits HTTPDefaultLoadLimits();
void HTTPSetDefaultLoadLimits(const HTTPLoadLimits& limits);
