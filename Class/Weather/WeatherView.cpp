/*
 * Registers a factory under the nib name "WeatherView" that builds the strip in code. Each
 * location notification then fetches the located city's weather XML over HXHTTPRequest and, when
 * the area has changed, the air quality through a RequestData client. The weather reply is parsed
 * with DXXMLDocument: a "city" element whose name appears in the stored "CurrentLocationArea" sets
 * the icon and the temperature label, and without a match the root's first child does. The
 * air-quality reply fills the value-and-word label and picks a face icon from the numeric index.
 * The view is the delegate of both requests, and the destructor detaches it from them.
 */
#include "Class/Weather/WeatherView.h"

#include <cstdlib>

#include "Class/App/AppDelegate.h"
#include "Class/Request/PortalHosts.h"
#include "Class/Request/RequestData.h"
#include "Class/Utility/MyMethod.h"
#include "Class/XML/DXXMLNode.h"
#include "HXHTTPRequest/HXHTTPRequest.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINib.h"

namespace {
// Stays in the temperature label until a weather reply reaches show(), which is the only place
// that replaces it.
constexpr const char* kInitialText = "实时天气";

// The whole text must be a number, or the result is nullopt: "85" gives 85, while "85a" and ""
// give nullopt. strtod skips leading whitespace, so " 85" also gives 85.
std::optional<double> numberIn(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end) return std::nullopt;
    return d;
}

// Gives nullopt when the node is not an element, has no attribute of that name, or the attribute
// yields no string.
std::optional<std::string> attribute(const std::shared_ptr<DXXMLNode>& node, const std::string& name) {
    auto element = std::dynamic_pointer_cast<DXXMLElement>(node);
    auto a = element ? element->attributeForName(name) : nullptr;
    return a ? a->stringValue() : std::nullopt;
}

// A plain byte search, so a UTF-8 character matches wherever it stands inside a longer
// description.
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
}  // namespace

// Delegates are cleared before the cancel, so neither request keeps this view as its target once
// it is destroyed.
WeatherView::~WeatherView() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (request_) {
        request_->setDelegate({});
        request_->cancel();
    }
    if (requstDataWeather_) requstDataWeather_->setDelegates({});
}

// The factory makes one WeatherView on a 170×36 strip, laid out left to right: the weather icon at
// x 2, the temperature label from 32 to 104, the right-aligned air-quality label from 104 to 144,
// and the face icon at 146. The caller's frame replaces the strip's frame after loading.
void WeatherView::registerNib() {
    if (UINib::hasNib("WeatherView")) return;
    UINib::registerNib("WeatherView", [](const std::shared_ptr<NSObject>&) {
        auto view = std::make_shared<WeatherView>();
        view->initWithFrame(CGRectMake(0, 0, 170, 36));
        view->setBackgroundColor(UIColor::clearColor());
        auto label = [](CGRect frame, CGFloat size, NSTextAlignment alignment) {
            auto l = std::make_shared<UILabel>();
            l->initWithFrame(frame);
            l->setBackgroundColor(UIColor::clearColor());
            l->setFont(UIFont::systemFontOfSize(size));
            l->setTextColor(UIColor::colorWithRed(0.25, 0.25, 0.25, 1));
            l->setTextAlignment(alignment);
            l->setAdjustsFontSizeToFitWidth(true);
            return l;
        };
        view->weatherImgView_ = std::make_shared<UIImageView>();
        view->weatherImgView_->initWithFrame(CGRectMake(2, 4, 28, 28));
        view->tempretureLabel_ = label(CGRectMake(32, 0, 72, 36), 12, NSTextAlignmentLeft);
        view->tempretureLabel_->setText(kInitialText);
        view->aqiLabel_ = label(CGRectMake(104, 0, 40, 36), 12, NSTextAlignmentRight);
        view->faceLabel_ = std::make_shared<UIImageView>();
        view->faceLabel_->initWithFrame(CGRectMake(146, 6, 24, 24));
        for (std::shared_ptr<UIView> v : {std::shared_ptr<UIView>(view->weatherImgView_),
                                          std::shared_ptr<UIView>(view->tempretureLabel_),
                                          std::shared_ptr<UIView>(view->aqiLabel_),
                                          std::shared_ptr<UIView>(view->faceLabel_)})
            view->addSubview(v);
        return std::vector<std::shared_ptr<NSObject>>{view};
    });
}

// Registering first means the load below finds the factory. A load that yields nothing, or yields
// no WeatherView, returns nullptr without attaching or observing anything. The observer is added
// before location starts, so the view is already listening when a result comes in.
std::shared_ptr<WeatherView> WeatherView::getWeatherInforShanghaiOnView(const std::shared_ptr<UIView>& parent, CGRect frame) {
    registerNib();
    auto objects = UINib::loadNibNamed("WeatherView", nullptr);
    auto view = objects.empty() ? nullptr : std::dynamic_pointer_cast<WeatherView>(objects.front());
    if (!view) return nullptr;
    view->setFrame(frame);
    view->setTag(kTag);
    if (parent) parent->addSubview(view);
    NSNotificationCenter::defaultCenter().addObserver(view, kLocationSuccess, &WeatherView::getLocationInfor);
    if (auto app = std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication()->delegate()))
        app->startLocation();
    return view;
}

// "省" is removed before "市"; pinyin letters outside a-z are dropped one by one.
std::string WeatherView::weatherPath(const std::optional<std::string>& city) {
    std::string pinyin;
    if (city) {
        std::string name = stringByReplacingOccurrencesOfString(*city, "省", "");
        name = stringByReplacingOccurrencesOfString(name, "市", "");
        // Only letters go into the path: nothing of the name can change where it points.
        for (char c : MyMethod::pinyinLatter(name))
            if (c >= 'a' && c <= 'z') pinyin += c;
    }
    return "/wmaps/xml/" + (pinyin.empty() ? std::string("shanghai") : pinyin) + ".xml";
}

// Only code 1 counts the city as located; any other code asks for Shanghai's weather even when a
// city name is present. A pending weather request is cancelled, with its delegate cleared, before
// the new one replaces it, so only the latest request can update the strip.
void WeatherView::getLocationInfor(const NSNotification& notification) {
    const Value& info = notification.userInfo;
    int code = info["code"].intValue();
    std::optional<std::string> city;
    if (const Value* c = info.isDictionary() ? info.asDictionary()->get("CurrentLocationCity") : nullptr)
        if (c->isString()) city = c->stringValue();

    std::string path = weatherPath(code == 1 ? city : std::nullopt);
    if (request_) {
        request_->setDelegate({});
        request_->cancel();
    }
    // When no request can be built, request_ stays null and no weather is fetched for this
    // notification.
    request_ = HXHTTPRequest::requestWithURL(NSURL::URLWithString(PortalHosts::host("weather") + path));
    if (request_) {
        request_->setTimeOutSeconds(30);
        request_->setResponseEncoding(NSUTF8StringEncoding);
        request_->setDelegate(std::weak_ptr<HXHTTPRequestDelegate>(self<WeatherView>()));
        request_->startAsynchronous();
    }

    // The air quality follows the area: asked again whenever the reader has moved to another
    // one. A fresh client each time, so that a late reply for the area left behind is not shown.
    std::string area = "上海";
    // A city containing "上海" keeps the area "上海"; any other city loses "省" and "市", so "杭州市"
    // becomes "杭州". Without a city the area is "上海" as well.
    if (city && city->find("上海") == std::string::npos) {
        area = stringByReplacingOccurrencesOfString(*city, "省", "");
        area = stringByReplacingOccurrencesOfString(area, "市", "");
    }
    if (requstDataWeather_ && aqiArea_ == area) return;
    if (requstDataWeather_) requstDataWeather_->setDelegates({});
    aqiArea_ = area;
    requstDataWeather_ = RequestData::clientFor(std::weak_ptr<RequestDelegates>(self<WeatherView>()));
    requstDataWeather_->requestAsynWithUrl(PortalHosts::apiHost() + PortalHosts::kNewsService, "getAqi",
                                           Value::array({Value::dictionary({{"area", Value(area)}})}), "1");
}

// Tests run in order and the first hit wins, so compound descriptions come before their parts.
// "雷阵雨" matches 雷阵 before 雷 or 雨. "多云转晴" gives 多云.png because 云 is tested before 晴, and "晴转阴"
// gives 晴.png.
std::optional<std::string> WeatherView::weatherImageName(const std::string& s) {
    if (contains(s, "雷阵")) return "雷阵雨.png";
    if (contains(s, "雹")) return "冰雹.png";
    if (contains(s, "彩虹")) return "彩虹.png";
    if (contains(s, "雷")) return "雷电.png";
    if (contains(s, "晚") && contains(s, "雨")) return "晚上雨.png";
    if (contains(s, "晴") && contains(s, "雨")) return "晴雨.png";
    if (contains(s, "阴") && contains(s, "云")) return "阴天.png";
    if (contains(s, "云")) return "多云.png";
    if (contains(s, "雨")) return "雨.png";
    if (contains(s, "晴")) return "晴.png";
    if (contains(s, "雪")) return "雪.png";
    if (contains(s, "雾")) return "雾.png";
    if (contains(s, "阴")) return "阴.png";
    if (contains(s, "台风")) return "台风.png";
    if (contains(s, "晚上")) return "晚上.png";
    return std::nullopt;
}

std::optional<std::string> WeatherView::aqiImageName(double x) {
    if (!(x >= 0)) return std::nullopt;
    if (x <= 50) return "优(AQI-0~50).png";
    if (x <= 100) return "良(AQI-51~100).png";
    if (x <= 150) return "轻度污染(AQI-101~150).png";
    if (x <= 200) return "中度污染(AQI-151~200).png";
    if (x <= 300) return "重度污染(AQI-201~300).png";
    return "严重污染(AQI-301~500).png";
}

std::string WeatherView::temperatureText(const std::string& first, const std::string& second) {
    return first + "℃~" + second + "℃";
}

void WeatherView::requestFinished(const std::shared_ptr<HXHTTPRequest>& request) {
    NSLog("url:%@\ndata:%@", request->url() ? request->url()->absoluteString() : std::string(), request->responseString());
    // Read once per reply. Without a stored area no city matches, and the first element is used.
    auto area = NSUserDefaults::standardUserDefaults()->stringForKey("CurrentLocationArea");
    // The bytes are parsed as they came: the document's declaration names their encoding.
    auto data = request->responseData();
    auto document = std::make_shared<DXXMLDocument>();
    if (!data || !document->initWithData(*data, 0)) return;
    auto root = document->rootElement();
    auto children = root ? root->children() : std::nullopt;
    // Fewer than five children at the root changes nothing, and the strip keeps its previous text
    // and icon.
    if (!children || children->size() < 5) return;

    // A matching city shows its tem1 first; the document's first element, standing in for a
    // city it does not list, shows tem2 first.
    auto show = [this](const std::shared_ptr<DXXMLNode>& element, bool matchedCity) {
        auto tem1 = attribute(element, "tem1"), tem2 = attribute(element, "tem2");
        auto state = attribute(element, "stateDetailed");
        if (state)
            if (auto image = weatherImageName(*state)) weatherImgView_->setImage(UIImage::imageNamed(*image));
        NSLog("---------------------%@-", state);
        // Both temperatures are present here, because each caller checks tem1 and tem2 before
        // calling show.
        tempretureLabel_->setText(matchedCity ? temperatureText(*tem1, *tem2) : temperatureText(*tem2, *tem1));
    };
    bool matched = false;
    // Every matching city is shown in turn, so when several match, the last one in document order
    // stays on screen.
    for (auto& child : *children) {
        if (child->name() != std::optional<std::string>("city")) continue;
        auto name = attribute(child, "cityname");
        NSLog("name --> %@", name);
        // An element without a name or without both temperatures describes nothing to show.
        if (!name || name->empty() || !attribute(child, "tem1") || !attribute(child, "tem2")) continue;
        // An element named 市中心 is compared as 静安, so an area containing 静安 matches it.
        std::string compared = *name == "市中心" ? std::string("静安") : *name;
        if (area && area->find(compared) != std::string::npos) {
            show(child, true);
            matched = true;
        }
    }
    // No city of this document matches: its first element.
    if (!matched) {
        // front() is the first child of any kind, not necessarily a "city" element. It is shown
        // only when it carries both temperatures.
        auto first = children->front();
        if (attribute(first, "tem1") && attribute(first, "tem2")) show(first, false);
    }
}

// A reply without a dictionary "result" alerts at most once per view through onceShow_, and later
// such replies stay silent. requestFailed alerts every time.
void WeatherView::requestSuccess(const Value& reply, const std::shared_ptr<RequestData>&) {
    const Value& result = reply["result"];
    if (!result.isDictionary()) {
        if (!onceShow_) {
            MyMethod::showAlertViewWithTitle("空气质量获取失败", "", {});
            onceShow_ = true;
        }
        return;
    }
    // A part the reply leaves out (or sends as null) shows nothing; with neither part there is
    // no air quality to show, not even the icon of another area.
    const Value& api = result["api"];
    // Strings are taken as they are and numbers are formatted; booleans, null and other kinds
    // count as missing. For example, api 85 and quality "良" give "85良".
    auto part = [](const Value& v) { return v.isString() || (v.isNumber() && !v.isBool()) ? stringWithFormat("%@", v) : std::string(); };
    std::string text = part(api) + part(result["quality"]);
    aqiLabel_->setText(text);
    if (text.empty()) {
        faceLabel_->setImage(nullptr);
        return;
    }
    // The face icon needs a numeric api: either a number or a string that is wholly a number, so
    // "85" gives the second icon. A non-numeric api leaves the previous face image in place.
    std::optional<double> x;
    if (api.isNumber() && !api.isBool()) x = api.doubleValue();
    else if (api.isString()) x = numberIn(api.stringValue());
    if (x)
        if (auto image = aqiImageName(*x)) faceLabel_->setImage(UIImage::imageNamed(*image));
}

void WeatherView::requestFailed(const Value&, const std::shared_ptr<RequestData>&) {
    MyMethod::showAlertViewWithTitle("空气质量获取失败", "", {});
}
