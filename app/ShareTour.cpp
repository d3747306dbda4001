#include "app/ShareTour.h"

namespace share_tour {

namespace {

const char* const kOpening = R"TOUR(# The share tour.
settle
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
article sh001
settle
tap label=分享
wait 0.5
screenshot 01-share-sheet
)TOUR";

const char* const kWithPeers = R"TOUR(tap label=啾啾
settle
print
screenshot 02-chirp-sent
alert 0
wait 1
pasteboard chirp_inbox
pasteboard chirp_data
pasteboard general
tap label=分享
wait 0.5
tap label=星河微博
wait 0.5
tap text="发送"
settle
print
screenshot 03-xinghe-sent
alert 0
wait 1
)TOUR";

const char* const kWithoutPeers = R"TOUR(tap label=啾啾
wait 0.5
print
screenshot 02-chirp-missing
alert 0
wait 1
tap label=分享
wait 0.5
tap label=星河微博
wait 0.5
tap text="发送"
load
wait 1
print
screenshot 03-xinghe-web-login
webtap field userId
type "星河读者01"
webtap field passwd
type "xinghe01"
webtap button 登录
settle
print
screenshot 04-xinghe-sent
alert 0
wait 1
)TOUR";

const char* const kClosing = R"TOUR(# a second share posts at once with the login kept
tap label=分享
wait 0.5
tap label=星河微博
wait 0.5
tap text="发送"
settle
print
alert 0
wait 1
# the recommendation screen sends its picture
tap label=返回
wait 1
tap label=设置
wait 1
scroll label=设置列表 0 0
tap text="推荐给好友"
wait 1
tap class=UITextView
type 推荐岚屿网新闻客户端
tap text="星河"
settle
print
screenshot 05-recommend-picture-sent
alert 0
wait 1
# an application other than Chirp cannot answer for it
openurl jj5e0a7c13b9f2d846://platformId=chirp from=com.evil.app
print
)TOUR";

}  // namespace

std::string script(bool withPeers) {
    return std::string(kOpening) + (withPeers ? kWithPeers : kWithoutPeers) + kClosing;
}

}  // namespace share_tour
