#pragma once
// The analytics tour: the portal offers version 1.1, so the alert shows at launch.
inline const char* const kAnalyticsTour = R"TOUR(# The analytics tour: the update offer, a visit of the tabs and the settings hub, the session's upload.
settle
print
screenshot 01-update-offer
alert 1
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -200 0 -800 0
drag class=UIScrollView -120 0 -800 0
wait 0.5
settle
screenshot 02-news
tap label=视频
wait 1.5
settle
tap label=图片
wait 1.5
settle
tap label=新闻
wait 1.5
settle
tap label=设置
wait 2
screenshot 03-settings
tap label=返回
wait 1
event resignActive
settle
portal print analytics
)TOUR";
