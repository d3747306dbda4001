#pragma once
// One row of the video lists: title, movie address, poster address and date (seconds since 1970
// as text; rows read from the cache have none).
#include <memory>
#include <optional>
#include <string>

#include "Class/Model/NewsBean.h"
#include "platform/foundation/NSObject.h"

class VedioBean : public NSObject {
public:
    using Text = std::optional<std::string>;
    // The row of a content record: title, image → pictureUrl, videoMp4 → vedioUrl, date.
    static std::shared_ptr<VedioBean> beanWithNews(const NewsBean& record);

    const Text& title() const { return title_; }
    void setTitle(Text v) { title_ = std::move(v); }
    const Text& vedioUrl() const { return vedioUrl_; }
    void setVedioUrl(Text v) { vedioUrl_ = std::move(v); }
    const Text& pictureUrl() const { return pictureUrl_; }
    void setPictureUrl(Text v) { pictureUrl_ = std::move(v); }
    const Text& date() const { return date_; }
    void setDate(Text v) { date_ = std::move(v); }
    // The date's integer value (0 without one), by which the lists sort.
    long long dateValue() const;

private:
    Text title_, vedioUrl_, pictureUrl_, date_;
};
