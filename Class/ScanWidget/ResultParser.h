#pragma once
// Turning a decoded text into a typed result. Each parser class answers a result for the texts it
// accepts, or none. The registry asks its classes in registration order and falls back to plain
// text; the universal parser asks its fixed list in order.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Class/ScanWidget/ParsedResult.h"

using ParsedResultPtr = std::shared_ptr<ParsedResult>;

// A parser class: its name and its class operation parsedResultForString:format:.
struct ResultParserClass {
    std::string name;
    std::function<ParsedResultPtr(const std::string& text, int format)> parse;
};

// Barcode formats the product parsers know.
enum : int { kFormatUPCE = 3, kFormatUPCA = 4, kFormatEAN8 = 5, kFormatEAN13 = 6 };

class ResultParser {
public:
    static void registerResultParserClass(const ResultParserClass& parserClass);
    static std::vector<ResultParserClass> resultParsers();
    // Never none: plain text when no class answers.
    static ParsedResultPtr parsedResultForString(const std::string& text, int format);
    static ParsedResultPtr parsedResultForString(const std::string& text) { return parsedResultForString(text, 0); }
    // Pairs split at "&", each at its first "="; pairs without "=" are skipped; both sides url-decoded.
    static std::map<std::string, std::string> dictionaryForQueryString(const std::string& query);
    // "+" to a blank, then percent escapes undone as UTF-8.
    static std::string urlDecode(const std::string& text);
};

class UniversalResultParser {
public:
    // The eighteen parsers in their fixed order.
    static void initWithDefaultParsers();
    static void addParserClass(const ResultParserClass& parserClass);
    static ParsedResultPtr parsedResultForString(const std::string& text, int format);   // none when none answers
    static ParsedResultPtr parsedResultForString(const std::string& text) { return parsedResultForString(text, 0); }
    static std::vector<std::string> parserNames();
};

// The parsers by class name ("MeCardParser", "TextResultParser", ...).
const std::vector<ResultParserClass>& defaultResultParserClasses();

// The text helpers the parsers share.
namespace parsertext {
std::optional<std::vector<std::string>> fieldsWithPrefix(const std::string& text, const std::string& prefix,
                                                         const std::string& terminator = ";");
std::optional<std::string> fieldWithPrefix(const std::string& text, const std::string& prefix,
                                           const std::string& terminator = ";");
std::string backslashUnescaped(const std::string& text);
std::vector<std::string> fieldsWithPrefixNumbered(const std::string& text, const std::string& prefix, int maxResults,
                                                  bool trim);
std::string upceToUpca(const std::string& upce);
}  // namespace parsertext
