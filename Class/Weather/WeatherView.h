#pragma once
// The weather and air-quality strip of the news home: once the reader's position is resolved
// ("LocationSuccess"), it fetches the weather document of the reader's city and the air quality
// of the reader's area, and shows the day's temperature range with a weather icon, the
// air-quality value and word, and an air-quality icon. Laid out by the nib "WeatherView".
#include <memory>
#include <optional>
#include <string>

#include "Class/Request/RequestDelegates.h"
#include "HXHTTPRequest/HXHTTPRequestDelegate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

class HXHTTPRequest;
class RequestData;

class WeatherView : public UIView, public HXHTTPRequestDelegate, public RequestDelegates {
public:
    static constexpr long kTag = 80401;
    ~WeatherView() override;

    // Registers the nib "WeatherView" (once).
    static void registerNib();
    // Loads the strip from its nib with the frame and the tag 80401 into `parent`, lets it
    // listen for "LocationSuccess" and asks the application delegate to start locating.
    static std::shared_ptr<WeatherView> getWeatherInforShanghaiOnView(const std::shared_ptr<UIView>& parent, CGRect frame);

    // "LocationSuccess": fetches the weather of the located city (Shanghai's without one) and,
    // when the area differs from the last one asked, the air quality.
    void getLocationInfor(const NSNotification& notification);

    // The weather reply.
    void requestFinished(const std::shared_ptr<HXHTTPRequest>& request) override;
    void requestFailed(const std::shared_ptr<HXHTTPRequest>&) override {}
    // The air-quality reply.
    void requestSuccess(const Value& reply, const std::shared_ptr<RequestData>& client) override;
    void requestFailed(const Value& nothing, const std::shared_ptr<RequestData>& client) override;

    // The weather document's path for a located city ("上海市" -> "/wmaps/xml/shanghai.xml"):
    // "省" and "市" removed, the pinyin kept to the letters a-z; Shanghai's document when
    // nothing is left.
    static std::string weatherPath(const std::optional<std::string>& city);
    // The icon for a weather description; nullopt when no test holds.
    static std::optional<std::string> weatherImageName(const std::string& stateDetailed);
    // The icon for an air-quality index; nullopt below 0.
    static std::optional<std::string> aqiImageName(double aqi);
    // "first℃~second℃".
    static std::string temperatureText(const std::string& first, const std::string& second);

    std::shared_ptr<UILabel> tempretureLabel() const { return tempretureLabel_; }
    std::shared_ptr<UIImageView> weatherImgView() const { return weatherImgView_; }
    std::shared_ptr<UILabel> aqiLabel() const { return aqiLabel_; }
    std::shared_ptr<UIImageView> faceLabel() const { return faceLabel_; }
    std::shared_ptr<HXHTTPRequest> request() const { return request_; }
    std::shared_ptr<RequestData> requstDataWeather() const { return requstDataWeather_; }
    bool onceShow() const { return onceShow_; }

private:
    std::shared_ptr<UILabel> tempretureLabel_;
    std::shared_ptr<UIImageView> weatherImgView_;
    std::shared_ptr<UILabel> aqiLabel_;
    std::shared_ptr<UIImageView> faceLabel_;
    std::shared_ptr<HXHTTPRequest> request_;
    std::shared_ptr<RequestData> requstDataWeather_;
    std::string aqiArea_;   // the area of the last air-quality call
    bool onceShow_ = false;
};
