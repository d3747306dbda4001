#pragma once
// HXFormDataRequest: a POST whose body is a form, built just before sending from named values and
// files, URL-encoded or as multipart form data.
//
//   auto form = HXFormDataRequest::requestWithURL(url);
//   form->addPostValue(Value("李雷"), "name");
//   form->addFile("/tmp/photo.jpg", "photo");        // switches the body to multipart form data
//   form->startAsynchronous();
//
// Part headers carry names and file names with '"', CR and LF percent-encoded; a content type
// holding CR or LF, and text that the string encoding cannot hold, fail the request (code 6).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXHTTPRequest/HXHTTPRequest.h"

enum HXPostFormat : int {
    HXMultipartFormDataPostFormat = 0,
    HXURLEncodedPostFormat = 1,
};

class HXFormDataRequest : public HXHTTPRequest {
public:
    static std::shared_ptr<HXFormDataRequest> requestWithURL(const std::shared_ptr<NSURL>& url);
    // Sets the defaults (POST, URL-encoded, UTF-8); call once, right after making the object.
    void initWithURL(const std::shared_ptr<NSURL>& url);

    // ---------------------------------------------------------------- values
    // The value's text (a string as it is, other values by their description); a null value is sent empty.
    void addPostValue(const Value& value, const std::string& key);
    void setPostValue(const Value& value, const std::string& key);   // replaces every entry of that key

    // ---------------------------------------------------------------- files and data
    // A path that is no file fails the request at once (code 6, "No file exists at <path>"); the
    // entry is kept all the same. The file name defaults to the path's last component, the content
    // type to the one of the file's extension.
    void addFile(const std::string& path, const std::string& key);
    void addFile(const std::string& path, const std::optional<std::string>& fileName,
                 const std::optional<std::string>& contentType, const std::string& key);
    void setFile(const std::string& path, const std::string& key);
    void setFile(const std::string& path, const std::optional<std::string>& fileName,
                 const std::optional<std::string>& contentType, const std::string& key);
    // Bytes sent as a file part: file name "file", content type "application/octet-stream" by default.
    void addData(const Bytes& data, const std::string& key);
    void addData(const Bytes& data, const std::optional<std::string>& fileName,
                 const std::optional<std::string>& contentType, const std::string& key);
    void setData(const Bytes& data, const std::string& key);
    void setData(const Bytes& data, const std::optional<std::string>& fileName,
                 const std::optional<std::string>& contentType, const std::string& key);

    // ---------------------------------------------------------------- building
    void buildPostBody() override;
    std::shared_ptr<HXHTTPRequest> copy() const override;
    // Percent-escaping of one name or value for the URL-encoded format; "" when the text cannot be
    // written in the string encoding.
    std::string encodeURL(const std::string& text) const;
    // Appends the text in the string encoding; false when the encoding cannot hold it.
    bool appendPostString(const std::string& text);

    // ---------------------------------------------------------------- properties
    // Value entries: {"key", "value"}; file entries: {"key", "fileName", "contentType", "data"},
    // where "data" holds bytes, or a string that is the path of the file to send.
    std::vector<ValueDictionary> postData() const;
    std::vector<ValueDictionary> fileData() const;
    int postFormat() const { return postFormat_; }
    void setPostFormat(int format) { postFormat_ = format; }
    NSStringEncoding stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(NSStringEncoding encoding) { stringEncoding_ = encoding; }

private:
    void addFileEntry(Value data, const std::string& fileName, const std::string& contentType, const std::string& key);
    void removeFileEntries(const std::string& key);
    void failBuilding(const std::string& description);
    void appendBuiltBody(Bytes&& bytes);
    bool buildURLEncodedPostBody();
    bool buildMultipartFormDataPostBody();

    // A value entry as kept: postData() gives them as dictionaries.
    struct ValueEntry {
        std::string key;
        std::optional<std::string> value;
    };
    std::vector<ValueEntry> postData_;        // under propertyLock_
    std::vector<ValueDictionary> fileData_;   // under propertyLock_
    std::atomic<int> postFormat_{HXURLEncodedPostFormat};
    std::atomic<NSStringEncoding> stringEncoding_{NSUTF8StringEncoding};
};
