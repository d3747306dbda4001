/*
 * Gives each parsed result kind its display text, localized type name, icon and actions. actions()
 * builds the list lazily: the first call creates an empty list and lets the subclass's
 * populateActions fill it, and later calls return that same list. Kinds without their own icon
 * fall back to iconForClassName, which draws the class name once and keeps the image in a
 * process-wide cache.
 */
#include "Class/ScanWidget/ParsedResult.h"

#include <cmath>
#include <map>
#include <mutex>

#include "Class/ScanWidget/ScanText.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSString.h"
#include "platform/graphics/NSStringDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"


// The mutex is held through lookup and drawing, so concurrent callers for one name wait and only
// the first draws; the map is allocated once and never freed.
UIImagePtr ParsedResult::iconForClassName(const std::string& name) {
    static std::mutex m;
    static auto* cache = new std::map<std::string, UIImagePtr>();
    std::lock_guard lock(m);
    if (auto it = cache->find(name); it != cache->end()) return it->second;
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(40, 40), false, 0);
    auto ctx = UIGraphicsGetCurrentContext();
    ctx->setGrayFillColor(0.85, 1);
    ctx->fillRect(CGRectMake(0, 0, 40, 40));
    auto font = UIFont::systemFontOfSize(16);
    CGSize size = sizeWithFont(name, font);
    // Shrinks wide text to fit 36 of the 40 points: a name measured 72 points wide is drawn at
    // scale 0.5, while narrow or zero-width text keeps scale 1.
    double scale = size.width > 0 ? std::min(1.0, 36.0 / size.width) : 1;
    // Text is drawn offset by half its size, so after these transforms it is scaled, turned by π/6
    // and centred on the tile.
    ctx->translateCTM(20, 20);
    ctx->rotateCTM(-M_PI / 6);
    ctx->scaleCTM(scale, scale);
    ctx->setGrayFillColor(0, 1);
    drawAtPoint(name, CGPointMake(-size.width / 2, -size.height / 2), font);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    (*cache)[name] = image;
    return image;
}

UIImagePtr ParsedResult::icon() const { return iconForClassName(className()); }

// populateActions therefore runs once per object and can rely on actions_ already holding an empty
// list.
const std::vector<std::shared_ptr<ResultAction>>& ParsedResult::actions() {
    if (!actions_) {
        actions_.emplace();
        populateActions();
    }
    return *actions_;
}

std::string TextParsedResult::typeName() const { return scanLocalized("TextParsedResult type name"); }
UIImagePtr TextParsedResult::icon() const { return UIImage::imageNamed("text.png"); }

// URL is built from urlString, which works because urlString is declared before URL and so is
// already set here.
URIParsedResult::URIParsedResult(std::string u, std::optional<std::string> t)
    : urlString(std::move(u)), title(std::move(t)), URL(NSURL::URLWithString(urlString)) {}
std::string URIParsedResult::stringForDisplay() const {
    return title ? stringWithFormat("%@ <%@>", *title, urlString) : urlString;
}
std::string URIParsedResult::typeName() const { return scanLocalized("URIParsedResult type name"); }
UIImagePtr URIParsedResult::icon() const { return UIImage::imageNamed("link2.png"); }
void URIParsedResult::populateActions() { actions_->push_back(createAction()); }

// The subject follows on the next line and the body after a blank line, each through its own
// localized format.
std::string EmailParsedResult::stringForDisplay() const {
    std::string s = scanLocalizedWith("EmailParsedResult Display: Recipient", to);
    if (subject) s += "\n" + scanLocalizedWith("EmailParsedResult Display: Subject", *subject);
    if (body) s += "\n\n" + scanLocalizedWith("EmailParsedResult Display: Body", *body);
    return s;
}
std::string EmailParsedResult::typeName() const { return scanLocalized("EmailParsedResult type name"); }
UIImagePtr EmailParsedResult::icon() const { return UIImage::imageNamed("email.png"); }
std::vector<std::shared_ptr<ResultAction>> EmailParsedResult::freshActions() const {
    return {EmailAction::actionWithRecipient(to, subject, body)};
}
// Replaces the list rather than appending, so it holds exactly the one action freshActions makes.
void EmailParsedResult::populateActions() { *actions_ = freshActions(); }

std::string TelParsedResult::typeName() const { return scanLocalized("TelParsedResult type name"); }
UIImagePtr TelParsedResult::icon() const { return UIImage::imageNamed("phone.png"); }
void TelParsedResult::populateActions() { actions_->push_back(CallAction::actionWithNumber(number)); }

std::string SMSParsedResult::stringForDisplay() const {
    return body ? stringWithFormat("%@\n%@", number, *body) : number;
}
std::string SMSParsedResult::typeName() const { return scanLocalized("SMSParsedResult type name"); }
UIImagePtr SMSParsedResult::icon() const { return UIImage::imageNamed("sms.png"); }
void SMSParsedResult::populateActions() { actions_->push_back(SMSAction::actionWithNumber(number, body)); }

std::string GeoParsedResult::stringForDisplay() const { return scanLocalizedWith("GeoParsedResult display", location); }
std::string GeoParsedResult::typeName() const { return scanLocalized("GeoParsedResult type name"); }
UIImagePtr GeoParsedResult::icon() const { return UIImage::imageNamed("map-pin.png"); }
void GeoParsedResult::populateActions() { actions_->push_back(ShowMapAction::actionWithLocation(location)); }

// Every line, the first included, is prefixed with a newline, so non-empty output starts with one
// and an empty card gives an empty string. A name with a comma is swapped around its first comma:
// "B,A" becomes "A B".
std::string BusinessCardParsedResult::stringForDisplay() const {
    std::string s;
    auto line = [&s](const std::string& t) { s += "\n" + t; };
    for (const auto& n : names) {
        auto comma = n.find(',');
        line(comma == std::string::npos ? n : stringWithFormat("%@ %@", n.substr(comma + 1), n.substr(0, comma)));
    }
    for (const auto* field : {&pronunciation, &jobTitle, &organization})
        if (*field) line(**field);
    for (const auto& p : phoneNumbers) line(p);
    for (const auto& e : emails) line(e);
    for (const auto* field : {&url, &birthday, &note})
        if (*field) line(**field);
    for (const auto& a : addresses) line(a);
    return s;
}
std::string BusinessCardParsedResult::typeName() const { return scanLocalized("Contact Result Type Name"); }
UIImagePtr BusinessCardParsedResult::icon() const { return UIImage::imageNamed("business-card.png"); }
void BusinessCardParsedResult::populateActions() {
    // Only the first name, e-mail and address reach the contact action, an empty list giving no
    // value, while every phone number is passed.
    auto first = [](const std::vector<std::string>& v) { return v.empty() ? std::nullopt : std::optional<std::string>(v[0]); };
    actions_->push_back(AddContactAction::actionWithName(first(names), phoneNumbers, first(emails), url, first(addresses),
                                                         note, organization, jobTitle));
}
