#pragma once
// A row of the picture-news list: a pager over the pictures of one news item with previous and
// next buttons, a title bar and a date badge. The cell class keeps the picture cache that the
// rows, the list's landscape pager and the detail screen share: image views keyed by picture
// address, at most 10 of them. Only pages next to the one shown keep their views.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSCache.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableView.h"

// One picture of a picture-news item.
class MyPicture : public NSObject {
public:
    std::optional<std::string> urlString, title, detail, date, newsID;
};

class MyPictureCell;
class MyPictureCellDelegate {
public:
    virtual ~MyPictureCellDelegate() = default;
    virtual void myPictureCellClicted(const std::shared_ptr<MyPictureCell>& cell) = 0;
};

class MyPictureCell : public UITableViewCell, public UIScrollViewDelegate, public NSCacheDelegate {
public:
    static constexpr long kPictureTag = 34433332, kRowTag = 58943765, kPreviousTag = 58943766, kNextTag = 58943767;
    // The class's shared picture cache (count and total-cost limits 10), made on first use.
    static std::shared_ptr<NSCache> MyPictureCache();
    static std::shared_ptr<NSCache> sharedPictureCache() { return MyPictureCache(); }
    static bool hasPictureCache();
    // Releases and forgets the shared picture cache, if there is one.
    static void AttemptDeallocMyPictureCache();
    // The image view the shared cache holds for the picture's address; one is made (tag
    // kPictureTag, dark olive) and stored when the cache holds none.
    static std::shared_ptr<UIImageView> cachedPictureView(const MyPicture& picture);
    // Takes out of a pager every picture view lying more than one page away from the page its
    // offset shows; pages are `pageWidth` wide.
    static void removeDistantPictureViews(UIScrollView& pager, CGFloat pageWidth);
    // Puts the picture's view (from the cache) into the pager at `frame` and loads the picture.
    static void showPicture(UIScrollView& pager, const MyPicture& picture, CGRect frame);
    // Logs each image view the cache lets go.
    void cache_willEvictObject(NSCache& cache, const std::shared_ptr<NSObject>& object) override;

    void initWithStyle(UITableViewCellStyle style, std::optional<std::string> reuseIdentifier) override;
    void reloadPictureCell();
    void withCacheAction();
    void clickOnBtn(const std::shared_ptr<UIButton>& sender);
    void showBtn();
    void hiddenBtn();
    void scrollViewDidScroll(const std::shared_ptr<UIScrollView>& sv) override;

    std::vector<std::shared_ptr<MyPicture>> pictureMutArray;
    int currentPage = 0;
    std::shared_ptr<UIScrollView> sv;
    std::shared_ptr<UIButton> lb, rb;
    std::shared_ptr<UILabel> titleLabel, dateLabel;
    std::shared_ptr<MyPictureCellDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<MyPictureCellDelegate> d) { delegate_ = std::move(d); }

private:
    void updateButtons();
    std::weak_ptr<MyPictureCellDelegate> delegate_;
};
