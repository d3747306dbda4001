/*
 * Loads the portal's data folder into Content. The JSON files become Values, and the XML files of
 * the weather and geocode subfolders become documents keyed by file name. Those documents are
 * written out again without the blank text between elements. load holds the content lock for the
 * whole read, clears the state that requests build up, and stops at the first file that fails,
 * leaving that file and its reason in error.
 */
#include "tools/demoportal/Content.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/fakeportal/FakePortal.h"

namespace demoportal {

namespace {

// Reads the whole file as bytes. error may be null, and it is set only on failure.
bool readFile(const std::string& path, std::string& out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// The document re-written without the blank text between its elements, so that every reader
// counts the same children whether or not it keeps blank text.
bool readXMLFile(const std::string& path, std::string& out, std::string* error) {
    std::string text;
    if (!readFile(path, text, error)) return false;
    // XML_PARSE_NONET keeps the parser off the network, and the two quiet flags stop libxml2 from
    // printing. A bad document shows up only as a null result.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), path.c_str(), "UTF-8",
                                  XML_PARSE_NOBLANKS | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        if (error) *error = path + " is not well-formed XML";
        return false;
    }
    xmlChar* mem = nullptr;
    int size = 0;
    // A format flag of 0 writes without indentation, so the blank text dropped by
    // XML_PARSE_NOBLANKS is not put back.
    xmlDocDumpFormatMemoryEnc(doc, &mem, &size, "utf-8", 0);
    out.assign(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
    xmlFree(mem);
    xmlFreeDoc(doc);
    return true;
}

// Only entries ending in .xml are read, each under its name without the extension:
// weather/beijing.xml is stored under "beijing". A failing file stops the walk. A folder that
// cannot be listed gives an empty loop, and then the listing error is reported.
bool readXMLFolder(const std::filesystem::path& folder, std::map<std::string, std::string>& out, std::string* error) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".xml") continue;
        std::string doc;
        if (!readXMLFile(entry.path().string(), doc, error)) return false;
        out[entry.path().stem().string()] = std::move(doc);
    }
    if (ec && error) *error = "cannot list " + folder.string();
    return !ec;
}

}  // namespace

bool readJSONFile(const std::string& path, Value& out, std::string* error) {
    std::string text;
    if (!readFile(path, text, error)) return false;
    auto v = fakeportal::parseJSON(text);
    // Text that parses but is not an object, such as a top-level array, is refused as well.
    if (!v || !v->isDictionary()) {
        if (error) *error = path + " is not a JSON object";
        return false;
    }
    out = std::move(*v);
    return true;
}

bool Content::load(const std::string& dir, std::string* error) {
    std::lock_guard<std::mutex> guard(lock);
    folder = dir;
    std::filesystem::path d(dir);
    // The folder is checked before anything is cleared, so a missing folder leaves the earlier
    // content untouched.
    if (dir.empty() || !std::filesystem::is_directory(d)) {
        if (error) *error = "the portal's data folder \"" + dir + "\" does not exist";
        return false;
    }
    // Only the state built up by requests is cleared here. nextId is not reset, so ids keep
    // counting across loads.
    weather.clear();
    geocode.clear();
    pictureCache.clear();
    pictureCacheBytes = 0;
    voted.clear();
    codesSent.clear();
    // Files are read in this order, and && stops at the first failure. The members before the
    // failing file are already replaced, while those after it keep their earlier values.
    return readJSONFile((d / "news.json").string(), news, error) &&
           readJSONFile((d / "pictures.json").string(), pictures, error) &&
           readJSONFile((d / "picturesets.json").string(), pictureSets, error) &&
           readJSONFile((d / "comments.json").string(), comments, error) &&
           readJSONFile((d / "polls.json").string(), polls, error) &&
           readJSONFile((d / "accounts.json").string(), accounts, error) &&
           readJSONFile((d / "geocode" / "boxes.json").string(), boxes, error) &&
           readJSONFile((d / "analytics.json").string(), analytics, error) &&
           readJSONFile((d / "videos.json").string(), videos, error) &&
           readJSONFile((d / "xinghe.json").string(), xinghe, error) &&
           readXMLFolder(d / "weather", weather, error) && readXMLFolder(d / "geocode", geocode, error);
}

}  // namespace demoportal
