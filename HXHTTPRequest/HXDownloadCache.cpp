/*
 * Keeps HTTP responses on disk for HXHTTPRequest: each URL maps through an MD5 key to a
 * ".cachedheaders" property list and a data file, in a session folder or a permanent folder under
 * the storage path. Requests ask canUseCachedDataForRequest and isCachedDataCurrentForRequest,
 * which read the stored headers and compare them with the live response. A finished response goes
 * to storeResponseForRequest, or has its expiry refreshed with updateExpiryForRequest. All state
 * (storage path, default policy, the last headers read) sits behind one recursive lock, so these
 * methods can call each other while holding it.
 */
#include "HXHTTPRequest/HXDownloadCache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "HXHTTPRequest/HXHTTPRequest.h"
#include "HXHTTPRequest/HXHTTPRequestPrivate.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
// These names are allocated and never freed, so the references stay valid even while other static
// objects are destroyed at exit.
const std::string& kSessionStore = *new std::string("SessionStore");
const std::string& kPermanentStore = *new std::string("PermanentStore");
// Extra keys written into the stored headers dictionary beside the server's own headers: the
// expiry from expiryDateForRequest and the response status code.
const std::string& kExpiresKey = *new std::string("X-HXHTTPRequest-Expires");
const std::string& kStatusKey = *new std::string("X-HXHTTPRequest-Response-Status-Code");

// The directives of the Cache-Control and Pragma headers, lower-cased, without their arguments.
std::vector<std::string> cacheDirectives(const ValueDictionary& headers) {
    std::vector<std::string> out;
    for (const char* name : {"Cache-Control", "Pragma"}) {
        const Value* v = headers.get(name);
        if (!v) continue;
        // Values are lower-cased first, so "No-Store" and "no-store" match alike.
        std::string text = lowercaseASCII(v->stringValue());
        std::size_t start = 0;
        // Splits on commas; e.g. "no-cache, Max-Age=60" yields "no-cache" and "max-age". An item
        // that is blank after trimming, as after a trailing comma, is dropped.
        while (start <= text.size()) {
            auto comma = text.find(',', start);
            std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            auto eq = item.find('=');
            if (eq != std::string::npos) item.resize(eq);
            auto b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
            if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    return out;
}

// True only on an exact match of a whole directive, so "no-store" is not found in "no-store-x".
bool hasDirective(const ValueDictionary& headers, const std::string& directive) {
    auto all = cacheDirectives(headers);
    return std::find(all.begin(), all.end(), directive) != all.end();
}

// Copies a file through a temporary file beside the destination and a rename, so the destination
// is either the old file or the whole new one.
bool copyFileAtomically(const std::string& from, const std::string& to) {
    // The process id and a counter shared by all calls make each temporary name unique across
    // threads and processes writing the same destination.
    static std::atomic<unsigned> counter{0};
    std::string temp = to + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    std::error_code ec;
    std::filesystem::copy_file(from, temp, std::filesystem::copy_options::overwrite_existing, ec);
    if (!ec) std::filesystem::rename(temp, to, ec);
    // A failed copy or rename removes the temporary file, so no partial copy is left beside the
    // destination.
    if (ec) std::filesystem::remove(temp, ec);
    return !ec;
}

}  // namespace

// Made once under a mutex; the shared pointer is allocated and never freed, so the cache outlives
// static destruction. Without a caches folder it lives under the temporary folder.
std::shared_ptr<HXDownloadCache> HXDownloadCache::sharedCache() {
    static std::mutex monitor;
    static std::shared_ptr<HXDownloadCache>& shared = *new std::shared_ptr<HXDownloadCache>;
    std::lock_guard<std::mutex> g(monitor);
    if (!shared) {
        auto cache = std::make_shared<HXDownloadCache>();
        auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
        cache->setStoragePath(stringByAppendingPathComponent(caches.empty() ? NSTemporaryDirectory() : caches[0],
                                                             "HXHTTPRequestCache"));
        shared = cache;
    }
    return shared;
}

std::optional<std::string> HXDownloadCache::storagePath() const {
    Lock l(accessLock_);
    return storagePath_;
}

void HXDownloadCache::setStoragePath(const std::string& path) {
    std::optional<NSException> failure;
    {
        Lock l(accessLock_);
        // The session folder is cleared twice: here under the old path (nothing happens when none
        // was set, since clearing needs a storage path), and again under the new path once its
        // folders exist, so no session files from an earlier run are found.
        clearCachedResponsesForStoragePolicy(HXCacheForSessionDurationCacheStoragePolicy);
        storagePath_ = path;
        auto fm = NSFileManager::defaultManager();
        // The root comes first, then the session and permanent folders; a plain file in the way of
        // any of them stops the loop with an exception kept for after the lock.
        for (const std::string& dir : {path, stringByAppendingPathComponent(path, kSessionStore),
                                       stringByAppendingPathComponent(path, kPermanentStore)}) {
            bool isDir = false;
            if (fm->fileExistsAtPath(dir, &isDir)) {
                if (isDir) continue;
                failure.emplace("FileExistsAtCachePath",
                                stringWithFormat("Cannot create a directory for the cache at '%@', because a file already exists", dir));
                break;
            }
            fm->createDirectoryAtPath(dir, true);
            // Success is judged by looking again rather than by the create call, so any directory
            // present at that path counts.
            if (!fm->fileExistsAtPath(dir, &isDir) || !isDir) {
                failure.emplace("FailedToCreateCacheDirectory",
                                stringWithFormat("Failed to create a directory for the cache at '%@'", dir));
                break;
            }
        }
        if (!failure) clearCachedResponsesForStoragePolicy(HXCacheForSessionDurationCacheStoragePolicy);
    }
    if (failure) throw *failure;
}

int HXDownloadCache::defaultCachePolicy() const {
    Lock l(accessLock_);
    return defaultCachePolicy_;
}

void HXDownloadCache::setDefaultCachePolicy(int policy) {
    Lock l(accessLock_);
    // HXUseDefaultCachePolicy is replaced, so the stored default is always a concrete policy that
    // requests can act on.
    defaultCachePolicy_ = policy == HXUseDefaultCachePolicy ? HXAskServerIfModifiedWhenStaleCachePolicy : policy;
}

// ------------------------------------------------------------------------------ names and paths

std::optional<std::string> HXDownloadCache::keyForURL(const std::shared_ptr<NSURL>& url) {
    // A null URL, or one whose text is empty, has no key, and every path lookup then finds
    // nothing.
    if (!url) return std::nullopt;
    std::string text = url->absoluteString();
    if (text.empty()) return std::nullopt;
    if (text.back() == '/') text.pop_back();
    // Fetched once: an implicit fetch on every digest costs more than the digest of a URL.
    static EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // If MD5 cannot be fetched, every URL gets no key.
    if (!md5 || EVP_Digest(text.data(), text.size(), digest, &length, md5, nullptr) != 1) return std::nullopt;
    std::string key;
    char hex[3];
    // MD5 gives 16 bytes, so the key is 32 characters; hex holds two digits and the terminator.
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", digest[i]);
        key += hex;
    }
    return key;
}

const std::vector<std::string>& HXDownloadCache::fileExtensionsToHandleAsHTML() {
    // Extensions of server scripts, whose responses are stored as ".html"; never freed, like the
    // constants above.
    static const std::vector<std::string>& list = *new std::vector<std::string>{"asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi"};
    return list;
}

std::string HXDownloadCache::fileExtensionForURL(const std::shared_ptr<NSURL>& url) {
    std::string ext = url ? url->pathExtension() : "";
    // Examples: "photo.JPG" keeps "JPG"; "index.php" and "INDEX.PHP" both become "html", since the
    // list check lower-cases; "x.my-ext" (a dash) or no extension at all also give "html".
    bool plain = !ext.empty() && ext.size() <= 16 &&
                 std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c) && c < 0x80; });
    if (!plain) return "html";
    auto& html = fileExtensionsToHandleAsHTML();
    if (std::find(html.begin(), html.end(), lowercaseASCII(ext)) != html.end()) return "html";
    return ext;
}

std::string HXDownloadCache::folderForStoragePolicy(int storagePolicy) const {
    // Any policy other than the session one maps to the permanent folder. storagePath_ is
    // dereferenced, so callers check it first.
    return stringByAppendingPathComponent(*storagePath_, storagePolicy == HXCacheForSessionDurationCacheStoragePolicy
                                                             ? kSessionStore
                                                             : kPermanentStore);
}

std::optional<std::string> HXDownloadCache::pathToFile(const std::string& fileName) {
    Lock l(accessLock_);
    if (!storagePath_) return std::nullopt;
    auto fm = NSFileManager::defaultManager();
    // The session folder is searched before the permanent one, so when both hold the file the
    // session copy is returned.
    for (int policy : {HXCacheForSessionDurationCacheStoragePolicy, HXCachePermanentlyCacheStoragePolicy}) {
        std::string path = stringByAppendingPathComponent(folderForStoragePolicy(policy), fileName);
        if (fm->fileExistsAtPath(path)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> HXDownloadCache::pathToCachedResponseDataForURL(const std::shared_ptr<NSURL>& url) {
    auto key = keyForURL(url);
    if (!key) return std::nullopt;
    // The name is built as in pathToStoreCachedResponseDataForRequest (key, ".",
    // fileExtensionForURL), so for the same URL it finds the file stored there.
    return pathToFile(*key + "." + fileExtensionForURL(url));
}

std::optional<std::string> HXDownloadCache::pathToCachedResponseHeadersForURL(const std::shared_ptr<NSURL>& url) {
    auto key = keyForURL(url);
    if (!key) return std::nullopt;
    return pathToFile(*key + ".cachedheaders");
}

std::string HXDownloadCache::pathToStoreCachedResponseDataForRequest(const std::shared_ptr<HXHTTPRequest>& request) {
    Lock l(accessLock_);
    // An empty string, not nullopt, means no path; storeResponseForRequest and
    // updateExpiryForRequest stop on it. The folder follows the request's storage policy, not
    // where an existing file lies.
    if (!storagePath_ || !request) return "";
    auto key = keyForURL(request->url());
    if (!key) return "";
    return stringByAppendingPathComponent(folderForStoragePolicy(request->cacheStoragePolicy()),
                                          *key + "." + fileExtensionForURL(request->url()));
}

std::string HXDownloadCache::pathToStoreCachedResponseHeadersForRequest(const std::shared_ptr<HXHTTPRequest>& request) {
    Lock l(accessLock_);
    if (!storagePath_ || !request) return "";
    auto key = keyForURL(request->url());
    if (!key) return "";
    return stringByAppendingPathComponent(folderForStoragePolicy(request->cacheStoragePolicy()), *key + ".cachedheaders");
}

std::optional<ValueDictionary> HXDownloadCache::cachedResponseHeadersForURL(const std::shared_ptr<NSURL>& url) {
    Lock l(accessLock_);
    auto path = pathToCachedResponseHeadersForURL(url);
    if (!path) return std::nullopt;
    // The last file read is kept with its identity (inode, size, change time): every write
    // replaces the file through a rename, so a changed file is always read again.
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return std::nullopt;
    HeadersMemo::Identity identity{st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    // On a match of path and identity, the memo is returned without parsing the property list
    // again.
    if (headersMemo_.path == *path && headersMemo_.identity == identity) return headersMemo_.headers;
    auto headers = dictionaryWithContentsOfFile(*path);
    // Only a successful parse replaces the memo; a file that fails to parse is read again on the
    // next call.
    if (headers) headersMemo_ = {*path, identity, *headers};
    return headers;
}

std::optional<Bytes> HXDownloadCache::cachedResponseDataForURL(const std::shared_ptr<NSURL>& url) {
    Lock l(accessLock_);
    auto path = pathToCachedResponseDataForURL(url);
    if (!path) return std::nullopt;
    return dataWithContentsOfFile(*path);
}

// ------------------------------------------------------------------------------ decisions

bool HXDownloadCache::serverAllowsResponseCachingForRequest(const std::shared_ptr<HXHTTPRequest>& request) {
    if (!request) return false;
    // A response without headers counts as allowing caching.
    return !hasDirective(request->responseHeaders().value_or(ValueDictionary()), "no-store");
}

std::optional<double> HXDownloadCache::expiryDateForRequest(const std::shared_ptr<HXHTTPRequest>& request, double maxAge) {
    return HXHTTPRequest::expiryDateForRequest(request, maxAge);
}

bool HXDownloadCache::canUseCachedDataForRequest(const std::shared_ptr<HXHTTPRequest>& request) {
    if (!request) return false;
    int policy = request->cachePolicy();
    // The policy bits are tested in order: never-read wins, "don't load" accepts without looking
    // at the disk, and then both stored files must exist before the remaining bits count.
    if (policy & HXDoNotReadFromCacheCachePolicy) return false;
    if (policy & HXDontLoadCachePolicy) return true;
    auto url = request->url();
    if (!cachedResponseHeadersForURL(url) || !pathToCachedResponseDataForURL(url)) return false;
    // Cached data is used whatever its age when the policy loads only uncached URLs, or after a
    // finished request whose policy falls back to the cache.
    if ((policy & HXOnlyLoadIfNotCachedCachePolicy) ||
        (request->complete() && (policy & HXFallbackToCacheIfLoadFailsCachePolicy)))
        return true;
    // For "when stale", freshness decides; plain "if modified" lets freshness decide only once the
    // server's response headers have arrived, and before that the answer is no.
    if ((policy & HXAskServerIfModifiedWhenStaleCachePolicy) ||
        ((policy & HXAskServerIfModifiedCachePolicy) && request->responseHeaders()))
        return isCachedDataCurrentForRequest(request);
    return false;
}

bool HXDownloadCache::isCachedDataCurrentForRequest(const std::shared_ptr<HXHTTPRequest>& request) {
    Lock l(accessLock_);
    if (!storagePath_ || !request) return false;
    auto url = request->url();
    auto cached = cachedResponseHeadersForURL(url);
    if (!cached || !pathToCachedResponseDataForURL(url)) return false;
    // A 304 answer confirms the stored copy outright, before any validator or expiry check.
    if (request->responseStatusCode() == 304) return true;
    auto response = request->responseHeaders();
    bool validated = false;
    // Each validator the stored headers hold must reappear unchanged in the finished response;
    // e.g. a stored Etag "a1" against a new "a2", or a response without Etag, rejects the cache.
    if (response && request->complete()) {
        for (const char* name : {"Etag", "Last-Modified"}) {
            const Value* stored = cached->get(name);
            const Value* now = response->get(name);
            if (!stored) continue;
            if (!now || now->stringValue() != stored->stringValue()) return false;
            validated = true;
        }
    }
    // With Cache-Control ignored, both files being present and the validators agreeing is enough.
    if (!shouldRespectCacheControlHeaders()) return true;
    // A response stored with "no-cache" is used only once the server has confirmed it.
    if (hasDirective(*cached, "no-cache")) return validated;
    const Value* expires = cached->get(kExpiresKey);
    // Headers stored without an expiry count as stale.
    return expires && expires->doubleValue() > Clock::now();
}

// ------------------------------------------------------------------------------ storing

void HXDownloadCache::storeResponseForRequest(const std::shared_ptr<HXHTTPRequest>& request, double maxAge) {
    Lock l(accessLock_);
    if (!request || !storagePath_ || request->error() || (request->cachePolicy() & HXDoNotWriteToCacheCachePolicy))
        return;
    auto response = request->responseHeaders();
    if (!response) return;
    int status = request->responseStatusCode();
    // Only 200 and the redirects 301, 302, 303 and 307 are stored; any other status, 304 included,
    // leaves the existing files as they are.
    if (status != 200 && status != 301 && status != 302 && status != 303 && status != 307) return;
    if (shouldRespectCacheControlHeaders() && !serverAllowsResponseCachingForRequest(request)) return;

    ValueDictionary headers = *response;
    if (request->isResponseCompressed()) headers.remove("Content-Encoding");
    // The expiry and the status go into this local copy written to disk, not into the request's
    // own headers.
    if (auto expiry = expiryDateForRequest(request, maxAge)) headers.set(kExpiresKey, *expiry);
    headers.set(kStatusKey, status);
    std::string headersPath = pathToStoreCachedResponseHeadersForRequest(request);
    std::string dataPath = pathToStoreCachedResponseDataForRequest(request);
    if (headersPath.empty() || dataPath.empty()) return;

    // The body first, then the headers: a reader that finds the headers finds their body.
    bool bodyWritten = false;
    if (auto destination = request->downloadDestinationPath()) {
        // A download already written to the cache's data path needs no copy.
        if (*destination == dataPath) bodyWritten = true;
        else bodyWritten = copyFileAtomically(*destination, dataPath);
    } else {
        bodyWritten = writeDataToFile(request->responseData().value_or(Bytes()), dataPath, true);
    }
    if (!bodyWritten) {
        // When the body cannot be written, any older headers file at that path is removed, so no
        // headers remain whose body may be missing or old.
        NSFileManager::defaultManager()->removeItemAtPath(headersPath);
        return;
    }
    writePropertyListToFile(Value(std::move(headers)), headersPath, true);
}

void HXDownloadCache::updateExpiryForRequest(const std::shared_ptr<HXHTTPRequest>& request, double maxAge) {
    Lock l(accessLock_);
    std::string path = pathToStoreCachedResponseHeadersForRequest(request);
    if (path.empty()) return;
    // Only a headers file that already exists in the request's storage-policy folder is changed;
    // no file, or no computed expiry, leaves everything as it was.
    auto headers = dictionaryWithContentsOfFile(path);
    if (!headers) return;
    auto expiry = expiryDateForRequest(request, maxAge);
    if (!expiry) return;
    headers->set(kExpiresKey, *expiry);
    writePropertyListToFile(Value(std::move(*headers)), path, true);
}

// ------------------------------------------------------------------------------ removing

void HXDownloadCache::removeCachedDataForURL(const std::shared_ptr<NSURL>& url) {
    Lock l(accessLock_);
    if (!storagePath_) return;
    auto fm = NSFileManager::defaultManager();
    // Each file is found through pathToFile, which looks in the session folder first, so one call
    // removes at most one headers file and one data file for the URL.
    if (auto p = pathToCachedResponseHeadersForURL(url)) fm->removeItemAtPath(*p);
    if (auto p = pathToCachedResponseDataForURL(url)) fm->removeItemAtPath(*p);
}

void HXDownloadCache::removeCachedDataForRequest(const std::shared_ptr<HXHTTPRequest>& request) {
    if (request) removeCachedDataForURL(request->url());
}

void HXDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy) {
    std::optional<NSException> failure;
    {
        Lock l(accessLock_);
        // With no storage path, or no folder for the policy, nothing is removed and nothing is
        // raised.
        if (!storagePath_) return;
        std::string folder = folderForStoragePolicy(storagePolicy);
        auto fm = NSFileManager::defaultManager();
        bool isDir = false;
        if (!fm->fileExistsAtPath(folder, &isDir) || !isDir) return;
        auto entries = fm->contentsOfDirectoryAtPath(folder);
        if (!entries) {
            failure.emplace("FailedToTraverseCacheDirectory", stringWithFormat("Listing cache directory failed at path '%@'", folder));
        } else {
            // Entries are removed one by one; the first that fails stops the loop, leaving the
            // rest in place.
            for (auto& name : *entries) {
                if (!fm->removeItemAtPath(stringByAppendingPathComponent(folder, name))) {
                    failure.emplace("FailedToRemoveCacheFile", stringWithFormat("Failed to remove cached data at path '%@'", folder));
                    break;
                }
            }
        }
    }
    if (failure) throw *failure;
}
