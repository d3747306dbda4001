/*
 * Builds the POST body of an HTML form request from text values and from file entries whose
 * contents are bytes in memory or a path on disk. Both lists are kept under propertyLock_ and
 * filled by the add and set methods. buildPostBody then writes them as URL-encoded text or as
 * multipart/form-data, and any file entry forces multipart and streaming the body from disk. Text
 * is converted with the request's string encoding, and a field the encoding cannot hold fails the
 * request through failWithError.
 */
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
    // If the random generator fails, std::rand fills the bytes instead.
    if (RAND_bytes(b, sizeof b) != 1) {
        for (auto& c : b) c = static_cast<unsigned char>(std::rand());
    }
    // The version and variant bits of a version 4 UUID: the high nibble of byte 6 becomes 4, and
    // the top two bits of byte 8 become 10.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    // 32 hex digits and 4 dashes make 36 characters, plus the terminator.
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
    // Example: a file name a"b.txt is written as a%22b.txt.
    for (char c : text) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

const Value& entryField(const ValueDictionary& d, std::string_view key) { return hxhttp::field(d, key); }

// A text field of an entry in place; "" when it is absent.
const std::string& textField(const ValueDictionary& d, std::string_view key) {
    // The empty string is never freed, so the returned reference stays valid for any caller.
    static const std::string& empty = *new std::string;
    // A field that is missing and a field that is not a string both give "".
    const std::string* text = entryField(d, key).asString();
    return text ? *text : empty;
}

std::string cannotEncode(const std::string& key, const std::string& charset) {
    // The key is escaped before it goes into the message.
    return stringWithFormat("The form field '%@' cannot be written in the %@ encoding", quotedHeaderText(key), charset);
}

// The characters escaped in the URL-encoded format beyond those never legal in a URL.
constexpr std::string_view kFormEscapes = ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";

}  // namespace

std::shared_ptr<HXFormDataRequest> HXFormDataRequest::requestWithURL(const std::shared_ptr<NSURL>& url) {
    auto r = std::make_shared<HXFormDataRequest>();
    r->initWithURL(url);
    return r;
}

void HXFormDataRequest::initWithURL(const std::shared_ptr<NSURL>& url) {
    // Defaults set after the base init: URL-encoded format, UTF-8 and POST; each can be changed
    // later.
    HXHTTPRequest::initWithURL(url);
    setPostFormat(HXURLEncodedPostFormat);
    setStringEncoding(NSUTF8StringEncoding);
    setRequestMethod("POST");
}

std::vector<ValueDictionary> HXFormDataRequest::postData() const {
    Lock l(propertyLock_);
    std::vector<ValueDictionary> list;
    // Each value becomes a dictionary with "key" and, only when the entry has one, "value"; the
    // list is a copy taken under the lock.
    for (auto& e : postData_) {
        ValueDictionary entry;
        entry.set("key", e.key);
        if (e.value) entry.set("value", *e.value);
        list.push_back(std::move(entry));
    }
    return list;
}

std::vector<ValueDictionary> HXFormDataRequest::fileData() const {
    Lock l(propertyLock_);
    return fileData_;
}

// ------------------------------------------------------------------------------ adding

void HXFormDataRequest::addPostValue(const Value& value, const std::string& key) {
    ValueEntry entry{key, std::nullopt};
    // A null value keeps the key with no value, which builds as an empty value; non-string values
    // are written as their description text. The entry is made before the lock is taken.
    if (!value.isNull()) entry.value = value.isString() ? *value.asString() : value.description();
    Lock l(propertyLock_);
    postData_.push_back(std::move(entry));
}

void HXFormDataRequest::setPostValue(const Value& value, const std::string& key) {
    {
        Lock l(propertyLock_);
        // Every earlier entry with this key is removed before the new one is added.
        std::erase_if(postData_, [&](const ValueEntry& e) { return e.key == key; });
    }
    addPostValue(value, key);
}

void HXFormDataRequest::addFileEntry(Value data, const std::string& fileName, const std::string& contentType,
                                     const std::string& key) {
    ValueDictionary entry;
    entry.set("key", key);
    entry.set("fileName", fileName);
    entry.set("contentType", contentType);
    // "data" holds either Bytes or a path string; buildMultipartFormDataPostBody tells the two
    // apart.
    entry.set("data", std::move(data));
    Lock l(propertyLock_);
    fileData_.push_back(std::move(entry));
}

void HXFormDataRequest::removeFileEntries(const std::string& key) {
    Lock l(propertyLock_);
    // A file entry whose key is not a string is compared by its stringValue.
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
    // The content type is the one given, else what mimeTypeForFileAtPath finds, else
    // application/octet-stream; the file name defaults to the path's last component.
    std::string type = contentType ? *contentType
                                   : mimeTypeForFileAtPath(path).value_or("application/octet-stream");
    // Only the path is stored; the file is read when the body is built.
    addFileEntry(Value(path), fileName.value_or(lastPathComponent(path)), type, key);
}

void HXFormDataRequest::setFile(const std::string& path, const std::string& key) {
    setFile(path, std::nullopt, std::nullopt, key);
}

void HXFormDataRequest::setFile(const std::string& path, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
    // Every file entry for the key is removed first, so afterwards the key holds one file.
    removeFileEntries(key);
    addFile(path, fileName, contentType, key);
}

void HXFormDataRequest::addData(const Bytes& data, const std::string& key) {
    addData(data, std::string("file"), std::nullopt, key);
}

void HXFormDataRequest::addData(const Bytes& data, const std::optional<std::string>& fileName,
                                const std::optional<std::string>& contentType, const std::string& key) {
    // In-memory data defaults to the file name "file" and to application/octet-stream.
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
    // Returns "" when the text cannot be written in the string encoding.
    return percentEscapeString(text, "", kFormEscapes, stringEncoding()).value_or("");
}

bool HXFormDataRequest::appendPostString(const std::string& text) {
    // Nothing is appended when the encoding cannot hold the text.
    auto bytes = dataUsingEncoding(text, stringEncoding());
    if (!bytes) return false;
    appendPostData(*bytes);
    return true;
}

void HXFormDataRequest::appendBuiltBody(Bytes&& bytes) {
    {
        // A body held in memory that is still empty takes the bytes as they are, without a copy.
        Lock l(propertyLock_);
        if (!shouldStreamPostDataFromDisk() && (!postBody_ || postBody_->empty())) {
            postBody_ = std::move(bytes);
            return;
        }
    }
    // When streaming to disk, or when the body already holds bytes, the bytes go after what is
    // there.
    appendPostData(bytes);
}

void HXFormDataRequest::failBuilding(const std::string& description) {
    failWithError(hxhttp::requestError(HXInternalErrorWhileBuildingRequestType, description));
}

void HXFormDataRequest::buildPostBody() {
    // A body that has been built once is not built again.
    if (haveBuiltPostBody()) return;
    auto values = postData();
    auto files = fileData();
    if (values.empty() && files.empty()) {
        // A form with neither values nor files is left to the base class.
        HXHTTPRequest::buildPostBody();
        return;
    }
    // Set before building, so the parts appended next go to the on-disk body.
    if (!files.empty()) setShouldStreamPostDataFromDisk(true);
    bool built = postFormat() == HXURLEncodedPostFormat ? buildURLEncodedPostBody() : buildMultipartFormDataPostBody();
    // On failure the request has already been failed, so the base step that finishes the body is
    // skipped.
    if (!built) return;
    HXHTTPRequest::buildPostBody();
}

bool HXFormDataRequest::buildURLEncodedPostBody() {
    // File entries cannot be URL-encoded, so the format switches to multipart, for this build and
    // any later one.
    if (!fileData().empty()) {
        setPostFormat(HXMultipartFormDataPostFormat);
        return buildMultipartFormDataPostBody();
    }
    NSStringEncoding encoding = stringEncoding();
    // "utf-8" is used when the encoding has no IANA name.
    auto charset = IANACharSetNameOfEncoding(encoding).value_or("utf-8");
    addRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=" + charset);
    Bytes body;
    std::optional<std::string> failure;
    {
        // The entries are read in place; the body is appended only once every field could be written.
        Lock l(propertyLock_);
        for (std::size_t i = 0; i < postData_.size(); ++i) {
            if (i + 1 < postData_.size() && postData_[i + 1].value) __builtin_prefetch(postData_[i + 1].value->data());
            const std::string& key = postData_[i].key;
            auto k = percentEscapeString(key, "", kFormEscapes, encoding);
            auto v = percentEscapeString(postData_[i].value.value_or(""), "", kFormEscapes, encoding);
            if (!k || !v) {
                failure = cannotEncode(key, charset);
                break;
            }
            // Pairs are joined by '&' as key=value; e.g. entries ("a", "1") and ("b", no value)
            // give "a=1&b=".
            if (i > 0) body.push_back('&');
            body.insert(body.end(), k->begin(), k->end());
            body.push_back('=');
            body.insert(body.end(), v->begin(), v->end());
        }
    }
    if (failure) {
        failBuilding(*failure);
        return false;
    }
    appendBuiltBody(std::move(body));
    return true;
}

bool HXFormDataRequest::buildMultipartFormDataPostBody() {
    NSStringEncoding encoding = stringEncoding();
    auto charset = IANACharSetNameOfEncoding(encoding).value_or("utf-8");
    // The random UUID keeps the boundary from being likely to occur in any value or file.
    std::string boundary = "lyFormBoundary-" + newUUIDString();
    // The separator between parts is CRLF, "--", the boundary, CRLF.
    std::string separator = "\r\n--" + boundary + "\r\n";
    // Text in the string encoding goes to `pending`, which is handed on before each file's contents
    // and at the end. False when the encoding cannot hold the text. The texts of our own (boundaries,
    // header names) are ASCII and go as they are.
    Bytes pending;
    auto appendASCII = [&](std::string_view text) { pending.insert(pending.end(), text.begin(), text.end()); };
    auto append = [&](std::string_view text) {
        // When the encoding is UTF-8 and the text is already valid UTF-8, it is copied as is,
        // skipping the conversion.
        if (encoding == NSUTF8StringEncoding && isValidUTF8(text)) {
            pending.insert(pending.end(), text.begin(), text.end());
            return true;
        }
        auto bytes = dataUsingEncoding(text, encoding);
        if (!bytes) return false;
        pending.insert(pending.end(), bytes->begin(), bytes->end());
        return true;
    };
    // Built under the property lock with the entries read in place; a failure is reported after it.
    auto build = [&]() -> std::optional<std::string> {
        Lock l(propertyLock_);
        const auto& values = postData_;
        const auto& files = fileData_;
        for (const auto& entry : files) {
            // This check runs before any header or byte is written, so a content type holding a
            // line break cannot add header lines; the build stops with a message.
            if (textField(entry, "contentType").find_first_of("\r\n") != std::string::npos) {
                return stringWithFormat("The content type of the form field '%@' holds a line break",
                                        quotedHeaderText(textField(entry, "key")));
            }
        }
        addRequestHeader("Content-Type", "multipart/form-data; charset=" + charset + "; boundary=" + boundary);
        // Only a capacity hint: e.g. the value "Bob" under "name" adds 64 + 57 (the separator
        // around a 51-character boundary) + 4 + 3 = 128 bytes; file entries are not counted.
        std::size_t estimate = 64 + boundary.size();
        for (auto& v : values) estimate += 64 + separator.size() + v.key.size() + (v.value ? v.value->size() : 0);
        pending.reserve(estimate);
        appendASCII("--" + boundary + "\r\n");
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The next value's text is fetched while this one is written: a long form's texts lie
            // all over the heap.
            if (i + 1 < values.size() && values[i + 1].value) __builtin_prefetch(values[i + 1].value->data());
            const std::string& key = values[i].key;
            // Keys without quotes or line breaks skip the escaping copy.
            bool plainKey = key.find_first_of("\"\r\n") == std::string::npos;
            appendASCII("Content-Disposition: form-data; name=\"");
            bool ok = plainKey ? append(key) : append(quotedHeaderText(key));
            appendASCII("\"\r\n\r\n");
            ok = ok && append(values[i].value ? std::string_view(*values[i].value) : "");
            // Values come before files, so a failure here happens before anything is appended to
            // the request.
            if (!ok) return cannotEncode(key, charset);
            // A separator follows each value unless it is the last part of the whole body.
            if (i + 1 < values.size() || !files.empty()) appendASCII(separator);
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            const ValueDictionary& entry = files[i];
            const std::string& key = textField(entry, "key");
            appendASCII("Content-Disposition: form-data; name=\"");
            bool ok = append(quotedHeaderText(key));
            appendASCII("\"; filename=\"");
            ok = ok && append(quotedHeaderText(textField(entry, "fileName")));
            appendASCII("\"\r\nContent-Type: ");
            ok = ok && append(textField(entry, "contentType"));
            appendASCII("\r\n\r\n");
            if (!ok) return cannotEncode(key, charset);
            const Value& data = entryField(entry, "data");
            // In-memory file data joins pending; for a path, pending is flushed first and the file
            // appended after it, so the parts keep their built order.
            if (const Bytes* bytes = data.asData()) {
                pending.insert(pending.end(), bytes->begin(), bytes->end());
            } else if (const std::string* path = data.asString()) {
                appendPostData(pending);
                pending.clear();
                appendPostDataFromFile(*path);
            }
            if (i + 1 < files.size()) appendASCII(separator);
        }
        // The closing boundary ends with "--".
        appendASCII("\r\n--" + boundary + "--\r\n");
        appendBuiltBody(std::move(pending));
        return std::nullopt;
    };
    if (auto failure = build()) {
        failBuilding(*failure);
        return false;
    }
    return true;
}

std::shared_ptr<HXHTTPRequest> HXFormDataRequest::copy() const {
    auto r = std::make_shared<HXFormDataRequest>();
    // initWithURL gives the copy the form defaults, and copyPropertiesTo then carries over the
    // request's own state.
    r->initWithURL(url());
    copyPropertiesTo(*r);
    {
        Lock l(propertyLock_);
        r->postData_ = postData_;
        r->fileData_ = fileData_;
    }
    // Format, encoding and method are set again after copyPropertiesTo, so the copy matches this
    // request whatever the earlier steps left.
    r->setPostFormat(postFormat());
    r->setStringEncoding(stringEncoding());
    r->setRequestMethod(requestMethod());
    return r;
}
