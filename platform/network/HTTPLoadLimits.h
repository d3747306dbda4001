#pragma once
// The limits every HTTP load of the process starts with: the requests of the HTTP client library
// and the URL connections (web pages, pictures, movies, the share and payment clients) take them
// when they are made, so that no server can hold a load for ever or fill memory with an endless or
// inflating body, while a large download or a slow but steady network still gets to the end. A
// caller that needs other limits for one load sets them on that load.

struct HTTPLoadLimits {
    // A body held in memory (a reply, a picture, a page, a body handed to a data receiver): bytes
    // as received, and what a compressed body inflates to; 0 for none.
    unsigned long long maxBodySize = 0;
    unsigned long long maxInflatedSize = 0;
    // A body the HTTP client library streams to a file (downloadDestinationPath): bytes as
    // received, and what a compressed body inflates to on disk; 0 for none (the disk bounds it).
    unsigned long long maxDownloadFileSize = 0;
    // From the start of the load, however steadily the server sends; 0 for none.
    double overallTimeOutSeconds = 0;
    // The low-speed rule: a load that moves (sends and receives together) fewer than
    // lowSpeedBytes in a window of lowSpeedSeconds fails as timed out. Windows follow one another
    // from the start of each connection attempt; either value 0 turns the rule off. It ends a
    // server that sends a few bytes now and then, which the idle timeout of a request never sees.
    unsigned long long lowSpeedBytes = 0;
    double lowSpeedSeconds = 0;
};

// 16 MB for a body in memory, as received and once inflated; no limit for a download to a file
// and no overall limit; at least 16 KB a minute.
//
// The low-speed floor: a minute is as long as the longest idle timeout of the system (10 s by
// default in the library, 30 s for the application's calls, 60 s for URL loads), so a server that
// falls silent is ended by the load's own timeout, as the load asked; 16 KB a minute (about 270
// bytes a second, 2 kbit/s) is a tenth of the slowest mobile data a phone meets (GPRS, 20 kbit/s
// and more), so a real network, however poor, stays above it, while a server that keeps a load
// open by sending a few bytes at a time is ended within a minute.
inline constexpr HTTPLoadLimits kHTTPStandardLoadLimits{
    .maxBodySize = 16ull << 20,
    .maxInflatedSize = 16ull << 20,
    .maxDownloadFileSize = 0,
    .overallTimeOutSeconds = 0,
    .lowSpeedBytes = 16ull << 10,
    .lowSpeedSeconds = 60,
};

// The limits new loads start with (kHTTPStandardLoadLimits until set). Thread-safe.
HTTPLoadLimits HTTPDefaultLoadLimits();
void HTTPSetDefaultLoadLimits(const HTTPLoadLimits& limits);
