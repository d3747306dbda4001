#pragma once
// Typed results of a decoded text: a link, an e-mail, a telephone number, a text message, a map
// location, a business card, a product number, an ISBN or plain text. Each offers its actions.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Class/ScanWidget/ResultAction.h"
#include "platform/graphics/UIImage.h"

class ParsedResult : public NSObject {
public:
    virtual std::string stringForDisplay() const { return "{none}"; }
    // The localized type name (the class name for the base and the product results).
    virtual std::string typeName() const { return className(); }
    // The bundle image of the type; the base draws the class name on a grey tile, once per class.
    virtual UIImagePtr icon() const;
    static UIImagePtr iconForClassName(const std::string& name);
    // Made on first use, then filled once.
    const std::vector<std::shared_ptr<ResultAction>>& actions();
protected:
    virtual void populateActions() {}
    std::optional<std::vector<std::shared_ptr<ResultAction>>> actions_;
};

class TextParsedResult : public ParsedResult {
public:
    explicit TextParsedResult(std::string text) : text(std::move(text)) {}
    std::string stringForDisplay() const override { return text; }
    std::string typeName() const override;
    UIImagePtr icon() const override;
    std::string text;
};

class URIParsedResult : public ParsedResult {
public:
    URIParsedResult(std::string urlString, std::optional<std::string> title);
    std::string stringForDisplay() const override;
    std::string typeName() const override;
    UIImagePtr icon() const override;
    std::shared_ptr<OpenUrlAction> createAction() const { return OpenUrlAction::actionWithURL(URL); }
    std::string urlString;
    std::optional<std::string> title;
    std::shared_ptr<NSURL> URL;
protected:
    void populateActions() override;
};

class EmailParsedResult : public ParsedResult {
public:
    std::string stringForDisplay() const override;
    std::string typeName() const override;
    UIImagePtr icon() const override;
    // A new array holding one e-mail action on every call.
    std::vector<std::shared_ptr<ResultAction>> freshActions() const;
    std::string to;
    std::optional<std::string> subject, body;
protected:
    void populateActions() override;
};

class TelParsedResult : public ParsedResult {
public:
    explicit TelParsedResult(std::string number) : number(std::move(number)) {}
    std::string stringForDisplay() const override { return number; }
    std::string typeName() const override;
    UIImagePtr icon() const override;
    std::string number;
protected:
    void populateActions() override;
};

class SMSParsedResult : public ParsedResult {
public:
    SMSParsedResult(std::string number, std::optional<std::string> body) : number(std::move(number)), body(std::move(body)) {}
    std::string stringForDisplay() const override;
    std::string typeName() const override;
    UIImagePtr icon() const override;
    std::string number;
    std::optional<std::string> body;
protected:
    void populateActions() override;
};

class GeoParsedResult : public ParsedResult {
public:
    explicit GeoParsedResult(std::string location) : location(std::move(location)) {}
    std::string stringForDisplay() const override;
    std::string typeName() const override;
    UIImagePtr icon() const override;
    std::string location;
protected:
    void populateActions() override;
};

class BusinessCardParsedResult : public ParsedResult {
public:
    std::string stringForDisplay() const override;
    std::string typeName() const override;
    UIImagePtr icon() const override;
    std::vector<std::string> names, phoneNumbers, emails, addresses;
    std::optional<std::string> pronunciation, note, organization, birthday, jobTitle, url;
protected:
    void populateActions() override;
};

class ProductParsedResult : public ParsedResult {
public:
    ProductParsedResult(std::string productID, std::string normalized)
        : productID(std::move(productID)), normalizedProductID(std::move(normalized)) {}
    std::string stringForDisplay() const override { return productID; }
    std::string productID, normalizedProductID;
};

class ISBNParsedResult : public ParsedResult {
public:
    explicit ISBNParsedResult(std::string value) : value(std::move(value)) {}
    std::string stringForDisplay() const override { return value; }
    std::string value;
};
