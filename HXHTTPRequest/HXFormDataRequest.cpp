#include "HXHTTPRequest/HXFormDataRequest.h"

#include <openssl/rand.h>

#include <cstdio>

#include "HXHTTPRequest/HXHTTPRequestPrivate.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// A random UUID text (version 4), upper case.
std::string newUUIDString() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) {
        for (auto& c : b) c = static_cast<unsigned char>(std::rand());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// A name or file name inside the double quotes of a part header: '"', CR and LF percent-encoded,
// so that no text can end the quoted string or start a header of its own.
std::string quotedHeaderText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

const Value& entryField(const ValueDictionary& d, std::string_view key) { return hxhttp::field(d, key); }

// The characters escaped in the URL-encoded format beyond those never legal in a URL.
constexpr std::string_view kFormEscapes = ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";

}  // namespace

std::shared_ptr<HXFormDataRequest> HXFormDataRequest::requestWithURL(const std::shared_ptr<NSURL>& url) {
    auto r = std::make_shared<HXFormDataRequest>();
    r->initWithURL(url);
    return r;
}

void HXFormDataRequest::initWithURL(const std::shared_ptr<NSURL>& url) {
    HXHTTPRequest::initWithURL(url);
    setPostFormat(HXURLEncodedPostFormat);
    setStringEncoding(NSUTF8StringEncoding);
    setRequestMethod("POST");
}

std::vector<ValueDictionary> HXFormDataRequest::postData() const {
    Lock l(propertyLock_);
    return postData_;
}

std::vector<ValueDictionary> HXFormDataRequest::fileData() const {
    Lock l(propertyLock_);
    return fileData_;
}

// ------------------------------------------------------------------------------ adding

void HXFormDataRequest::addPostValue(const Value& value, const std::string& key) {
    ValueDictionary entry;
    entry.set("key", key);
    if (!value.isNull()) entry.set("value", value.isString() ? *value.asString() : value.description());
    Lock l(propertyLock_);
    postData_.push_back(std::move(entry));
}

void HXFormDataRequest::setPostValue(const Value& value, const std::string& key) {
    {
        Lock l(propertyLock_);
        std::erase_if(postData_, [&](const ValueDictionary& e) { return entryField(e, "key").stringValue() == key; });
    }
    addPostValue(value, key);
}

void HXFormDataRequest::addFileEntry(Value data, const std::string& fileName, const std::string& contentType,
                                     const std::string& key) {
    ValueDictionary entry;
    entry.set("key", key);
    entry.set("fileName", fileName);
    entry.set("contentType", contentType);
    entry.set("data", std::move(data));
    Lock l(propertyLock_);
    fileData_.push_back(std::move(entry));
}

void HXFormDataRequest::removeFileEntries(const std::string& key) {
    Lock l(propertyLock_);
    std::erase_if(fileData_, [&](const ValueDictionary& e) { return entryField(e, "key").stringValue() == key; });
}

void HXFormDataRequest::addFile(const std::string& path, const std::string& key) {
    addFile(path, std::nullopt, std::nullopt, key);
}

void HXFormDataRequest::addFile(const std::string& path, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
    bool isDirectory = false;
    if (!NSFileManager::defaultManager()->fileExistsAtPath(path, &isDirectory) || isDirectory)
        failWithError(hxhttp::requestError(HXInternalErrorWhileBuildingRequestType,
                                           stringWithFormat("No file exists at %@", path)));
    std::string type = contentType ? *contentType
                                   : mimeTypeForFileAtPath(path).value_or("application/octet-stream");
    addFileEntry(Value(path), fileName.value_or(lastPathComponent(path)), type, key);
}

void HXFormDataRequest::setFile(const std::string& path, const std::string& key) {
    setFile(path, std::nullopt, std::nullopt, key);
}

void HXFormDataRequest::setFile(const std::string& path, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
    removeFileEntries(key);
    addFile(path, fileName, contentType, key);
}

void HXFormDataRequest::addData(const Bytes& data, const std::string& key) {
    addData(data, std::string("file"), std::nullopt, key);
}

void HXFormDataRequest::addData(const Bytes& data, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
    addFileEntry(Value::data(data), fileName.value_or("file"), contentType.value_or("application/octet-stream"), key);
}

void HXFormDataRequest::setData(const Bytes& data, const std::string& key) {
    setData(data, std::string("file"), std::nullopt, key);
}

void HXFormDataRequest::setData(const Bytes& data, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
    removeFileEntries(key);
    addData(data, fileName, contentType, key);
}

// ------------------------------------------------------------------------------ building

std::string HXFormDataRequest::encodeURL(const std::string& text) const {
    return percentEscapeString(text, "", kFormEscapes, stringEncoding()).value_or("");
}

bool HXFormDataRequest::appendPostString(const std::string& text) {
    auto bytes = dataUsingEncoding(text, stringEncoding());
    if (!bytes) return false;
    appendPostData(*bytes);
    return true;
}

void HXFormDataRequest::failBuilding(const std::string& description) {
    failWithError(hxhttp::requestError(HXInternalErrorWhileBuildingRequestType, description));
}

void HXFormDataRequest::buildPostBody() {
    if (haveBuiltPostBody()) return;
    auto values = postData();
    auto files = fileData();
    if (values.empty() && files.empty()) {
        HXHTTPRequest::buildPostBody();
        return;
    }
    if (!files.empty()) setShouldStreamPostDataFromDisk(true);
    bool built = postFormat() == HXURLEncodedPostFormat ? buildURLEncodedPostBody() : buildMultipartFormDataPostBody();
    if (!built) return;
    HXHTTPRequest::buildPostBody();
}

bool HXFormDataRequest::buildURLEncodedPostBody() {
    if (!fileData().empty()) {
        setPostFormat(HXMultipartFormDataPostFormat);
        return buildMultipartFormDataPostBody();
    }
    auto charset = IANACharSetNameOfEncoding(stringEncoding()).value_or("utf-8");
    addRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=" + charset);
    auto values = postData();
    // Every name and value is checked first, so a failure leaves no half-built body behind.
    std::string body;
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string key = entryField(values[i], "key").stringValue();
        std::string value = entryField(values[i], "value").stringValue();
        for (const std::string* text : {&key, &value}) {
            if (!dataUsingEncoding(*text, stringEncoding())) {
                failBuilding(stringWithFormat("The form field '%@' cannot be written in the %@ encoding",
                                              quotedHeaderText(key), charset));
                return false;
            }
        }
        body += encodeURL(key);
        body += '=';
        body += encodeURL(value);
        if (i + 1 < values.size()) body += '&';
    }
    appendPostData(Bytes(body.begin(), body.end()));
    return true;
}

bool HXFormDataRequest::buildMultipartFormDataPostBody() {
    auto charset = IANACharSetNameOfEncoding(stringEncoding()).value_or("utf-8");
    auto values = postData();
    auto files = fileData();
    NSStringEncoding encoding = stringEncoding();
    auto encodable = [&](const std::string& text) { return dataUsingEncoding(text, encoding).has_value(); };
    for (auto& entry : values) {
        std::string key = entryField(entry, "key").stringValue();
        if (!encodable(key) || !encodable(entryField(entry, "value").stringValue())) {
            failBuilding(stringWithFormat("The form field '%@' cannot be written in the %@ encoding",
                                          quotedHeaderText(key), charset));
            return false;
        }
    }
    for (auto& entry : files) {
        std::string key = entryField(entry, "key").stringValue();
        std::string type = entryField(entry, "contentType").stringValue();
        if (type.find_first_of("\r\n") != std::string::npos) {
            failBuilding(stringWithFormat("The content type of the form field '%@' holds a line break",
                                          quotedHeaderText(key)));
            return false;
        }
        if (!encodable(key) || !encodable(entryField(entry, "fileName").stringValue()) || !encodable(type)) {
            failBuilding(stringWithFormat("The form field '%@' cannot be written in the %@ encoding",
                                          quotedHeaderText(key), charset));
            return false;
        }
    }

    std::string boundary = "lyFormBoundary-" + newUUIDString();
    addRequestHeader("Content-Type", "multipart/form-data; charset=" + charset + "; boundary=" + boundary);
    std::string separator = "\r\n--" + boundary + "\r\n";
    appendPostString("--" + boundary + "\r\n");
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::string part = "Content-Disposition: form-data; name=\"" +
                           quotedHeaderText(entryField(values[i], "key").stringValue()) + "\"\r\n\r\n" +
                           entryField(values[i], "value").stringValue();
        if (i + 1 < values.size() || !files.empty()) part += separator;
        appendPostString(part);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ValueDictionary& entry = files[i];
        appendPostString("Content-Disposition: form-data; name=\"" + quotedHeaderText(entryField(entry, "key").stringValue()) +
                         "\"; filename=\"" + quotedHeaderText(entryField(entry, "fileName").stringValue()) + "\"\r\n" +
                         "Content-Type: " + entryField(entry, "contentType").stringValue() + "\r\n\r\n");
        const Value& data = entryField(entry, "data");
        if (const Bytes* bytes = data.asData()) appendPostData(*bytes);
        else if (const std::string* path = data.asString()) appendPostDataFromFile(*path);
        if (i + 1 < files.size()) appendPostString(separator);
    }
    appendPostString("\r\n--" + boundary + "--\r\n");
    return true;
}

std::shared_ptr<HXHTTPRequest> HXFormDataRequest::copy() const {
    auto r = std::make_shared<HXFormDataRequest>();
    r->initWithURL(url());
    copyPropertiesTo(*r);
    {
        Lock l(propertyLock_);
        r->postData_ = postData_;
        r->fileData_ = fileData_;
    }
    r->setPostFormat(postFormat());
    r->setStringEncoding(stringEncoding());
    r->setRequestMethod(requestMethod());
    return r;
}
